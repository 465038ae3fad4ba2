#!/usr/bin/env python3
"""Compares the ratios of two runs of scripts/bench.sh: for every ratio both
runs measured (the median rounds of the {x86,x64}/*.tsv figures files), how
far apart the two medians are, as the larger over the smaller, less 1.
Prints the largest difference and every ratio further apart than the limit.

    python3 bench/compare_runs.py build/bench-results.previous build/bench-results [--limit 0.10]

Exits 0 whether or not the runs agree: the figures are printed, never
asserted.
"""
import glob
import os
import sys

# Figures that are not ratios: absolute times, sizes, counts, shares of a
# core, CPU seconds and differences in milliseconds, which depend on the
# machine and its load, not on the code.
NOT_RATIOS = (" ms", "bytes", "% of a core", "packets a read", "gaps", "CPU s ")


def read_figures(results):
    """{(arch, name): (median, low, high, rounds)} of one run's results folder."""
    figures = {}
    for path in sorted(glob.glob(os.path.join(results, "*", "*.tsv"))):
        arch = os.path.basename(os.path.dirname(path))
        with open(path, encoding="utf-8") as f:
            for line in f:
                cells = line.rstrip("\n").split("\t")
                if len(cells) != 5:
                    continue
                name, median, low, high, rounds = cells
                figures[(arch, name)] = (float(median), float(low), float(high), int(rounds))
    return figures


def is_ratio(name):
    return not any(part in name for part in NOT_RATIOS)


def differences(a, b):
    """[(difference, arch, name, median a, median b)] of the ratios both
    runs have, largest first; a ratio at 0 in either (a way that did not
    run) is left out."""
    out = []
    for key in sorted(set(a) & set(b)):
        if not is_ratio(key[1]):
            continue
        x, y = a[key][0], b[key][0]
        if x <= 0 or y <= 0:
            continue
        out.append((max(x, y) / min(x, y) - 1, key[0], key[1], x, y))
    out.sort(reverse=True)
    return out


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    limit = 0.10
    if "--limit" in argv:
        limit = float(argv[argv.index("--limit") + 1])
        args.remove(argv[argv.index("--limit") + 1])
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = differences(read_figures(args[0]), read_figures(args[1]))
    if not found:
        print("no ratio in common")
        return 0
    worst = found[0]
    over = [d for d in found if d[0] > limit]
    print(f"{len(found)} ratios in both runs; largest difference {100 * worst[0]:.1f}% "
          f"({worst[1]}, {worst[2]}: {worst[3]:.3f} and {worst[4]:.3f}); "
          f"{len(over)} further apart than {100 * limit:.0f}%")
    for d, arch, name, x, y in over:
        print(f"  {100 * d:5.1f}%  {arch}  {name}: {x:.3f} and {y:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
