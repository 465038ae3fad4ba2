#!/usr/bin/env bash
# Plots one run's data files (percall.dat, timeouts.dat, scan.dat in OUT)
# into OUT/results.png.
set -euo pipefail
out=${1:?folder of the data files} title=${2:?title}
gnuplot <<GNUPLOT
set terminal pngcairo size 1400,1000 font ",10"
set output "$out/results.png"
set multiplot layout 2,2 title "$title"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set key top left
set grid ytics
set yrange [0:*]
set title "Per call on the fake platform (median, us)"
plot "$out/percall.dat" using 2:xtic(1) title "library", "" using 3 title "direct"
set title "Per call against the virtual device (median, us)"
plot "$out/percall.dat" using 4:xtic(1) title "library", "" using 5 title "direct"
set style data linespoints
set logscale x
set title "ReadPort1 time-out overshoot (ms)"
set xlabel "time-out (ms)"
plot "$out/timeouts.dat" using 1:2 title "library median", "" using 1:3 title "library p99", \
     "" using 1:4 title "direct median" dashtype 2, "" using 1:5 title "direct p99" dashtype 2
set title "USBInit cost per interface (us)"
set xlabel "interfaces listed"
set yrange [0:*]
plot "$out/scan.dat" using 1:2 title "per interface"
unset multiplot
GNUPLOT
