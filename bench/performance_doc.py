#!/usr/bin/env python3
"""Writes docs/performance.md from one run of scripts/bench.sh (which runs
it at its end): every claim of the page beside the run's figure, its spread
over the interleaved rounds and its goal, marked held or missed from the
figures alone; then the run's tables as the benchmarks printed them.

    python3 bench/performance_doc.py build/bench-results [build/bench-results.previous] > docs/performance.md

With a previous run's results, the page also says how far the two runs'
ratios are apart (bench/compare_runs.py).
"""
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_runs  # noqa: E402

ARCHES = ("x86", "x64")

# The page's claims, the one place they and their goals are written: what is
# claimed, the figures it covers (a pattern on the figures' names), and the
# goal each of those figures' median round must meet ("<=" or ">=" a value),
# then the names of any reference figures measured in the same run, printed
# beside it.
CLAIMS = [
    ("A session's round trip costs what a raw client's costs that holds the same pipes open itself",
     r"^session/raw ", "<=", 1.10),
    ("A session is faster than the per-call exports at 64 B and 4 KiB (each per-call round trip opens and "
     "closes the device and two pipes)", r"^per call/session (64 B|4 KiB)$", ">=", 2.2),
    ("Sessions on 1, 4 and 16 threads, each with a server of its own, make as many round trips a second as "
     "raw clients", r"^threads \d+ session/raw rate$", ">=", 0.90),
    ("The per-call exports cost what their platform calls cost, on the fake platform",
     r"^fake library/direct ", "<=", 1.10),
    ("The per-call exports cost what their platform calls cost, against the virtual device",
     r"^device library/direct ", "<=", 1.02),
    ("A time-out overshoots by no more than a direct overlapped read's with the same wait and cancel "
     "(median and p99, ms more than the direct read's)", r"^time-out .* overshoot", "<=", 1.0),
    ("ReadPort2's staging costs little beside ReadPort1 at 64 KiB", r"^ReadPort2/ReadPort1 65536 B$", "<=", 1.05),
    ("The scan's cost per interface does not grow from 16 to 1024 interfaces", r"^scan per interface 1024/16$",
     "<=", 1.25),
    ("WaitForDevice returns soon after the device is plugged in (ms from the device's plugged event, the "
     "median of the plug-ins, the lowest and highest; the old scan every 20 ms, measured in turn with it, "
     "beside it)", r"^WaitForDevice arrival ms$", "<=", 5.0, "scan every 20 ms arrival ms"),
    ("WaitForDevice takes little CPU while no device comes (CPU s of the process over a 30 s wait; the old "
     "scan's and a plain Sleep's beside it)", r"^WaitForDevice idle CPU s per 30 s$", "<=", 0.15,
     "scan every 20 ms idle CPU s per 30 s", "Sleep idle CPU s per 30 s"),
    ("A session stream reads within 0.9 of a raw client keeping the same reads pending, at every point "
     "(both flood servers and the virtual device; 64 B and 512 B packets; 4 KiB and 64 KiB reads; depths 1, 2, 4, 8)",
     r"^stream/raw ", ">=", 0.90),
    ("A session reads the device's 64-byte stream at 19,000 packets a second in large reads (packets a read, "
     "median; a driver's read holds 64)", r"^device 19,000/s stream: packets a read", ">=", 32),
    ("... with no gap and no failed read", r"^device 19,000/s stream: gaps", "<=", 0),
    ("... while the device itself takes little of a core (%)", r"^device 19,000/s stream: device CPU", "<=", 10),
    ("A session keeps up with the device's 53.2 MB/s stream (received over sent, three plug-ins)",
     r"^device 53.2 MB/s stream: received/sent$", ">=", 1.0),
    ("... with no gap and no failed read", r"^device 53.2 MB/s stream: gaps", "<=", 0),
    ("A raw reader gets at least 0.8 of the device's fastest 64-byte stream from a pipe written in the device's "
     "pieces", r"^device 64-byte stream/pieced pipe, raw reader$", ">=", 0.8),
]

# The stream's gain over the one-read loop at depth 4: 1.5 times its
# throughput or half its CPU per MB, where the source can go faster than one
# read at a time.
DEEP_RATE_GOAL = 1.5
DEEP_CPU_GOAL = 2.0

results = sys.argv[1]
previous = sys.argv[2] if len(sys.argv) > 2 else None
figures = compare_runs.read_figures(results)


def read(name):
    try:
        with open(os.path.join(results, name), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def body(text, level=3):
    """A report without its title, its headings moved to the given level."""
    lines = text.splitlines()
    if lines and lines[0].startswith("# "):
        lines = lines[1:]
    out = []
    for line in lines:
        m = re.match(r"^(#+) (.*)", line)
        out.append("#" * (level + len(m.group(1)) - 2) + " " + m.group(2) if m else line)
    return "\n".join(out).strip() + "\n"


def meets(median, op, goal):
    return median <= goal if op == "<=" else median >= goal


def spread(f, digits=2):
    return f"{f[0]:.{digits}f} ({f[1]:.{digits}f}-{f[2]:.{digits}f})"


def matching(pattern, arch):
    return sorted((name, f) for (a, name), f in figures.items() if a == arch and re.search(pattern, name))


def claim_cell(found, op, goal, references, arch):
    """The worst figure of an architecture, with its spread, how many
    points meet the goal and the reference figures beside it."""
    if not found:
        return "not measured", None
    worst = (max if op == "<=" else min)(found, key=lambda nf: nf[1][0])
    held = sum(1 for _, f in found if meets(f[0], op, goal))
    text = spread(worst[1])
    if len(found) > 1:
        text += f"; {held} of {len(found)} meet it"
    for name in references:
        ref = figures.get((arch, name))
        text += f"; {name}: {spread(ref) if ref else 'not measured'}"
    return text, held == len(found)


def claims_table():
    lines = ["| claim | goal | x86: worst median round (lowest-highest) | x64 | |", "|---|---|---|---|---|"]
    misses = []
    for text, pattern, op, goal, *references in CLAIMS:
        cells, verdicts = [], []
        for arch in ARCHES:
            found = matching(pattern, arch)
            cell, ok = claim_cell(found, op, goal, references, arch)
            cells.append(cell)
            verdicts.append(ok)
            misses += [(arch, n, f, op, goal) for n, f in found if not meets(f[0], op, goal)]
        if None in verdicts:
            verdict = "**missed** (not measured)"
        else:
            verdict = "held" if all(verdicts) else "**missed**"
        lines.append(f"| {text} | {op} {goal:g} | {cells[0]} | {cells[1]} | {verdict} |")
    return "\n".join(lines), misses


def miss_lines(misses):
    if not misses:
        return "Every figure meets its claim's goal.\n"
    out = ["| arch | figure | median (lowest-highest) | goal | the spread |", "|---|---|---|---|---|"]
    for arch, name, f, op, goal in misses:
        reaches = meets(f[2] if op == ">=" else f[1], op, goal)
        note = "reaches the goal in some round" if reaches else "every round misses the goal"
        out.append(f"| {arch} | {name} | {spread(f, 4)} | {op} {goal:g} | {note} |")
    return "\n".join(out) + "\n"


def deep_table():
    """The depth-4 goal point by point: held where the stream reaches the
    throughput or the CPU goal; missed otherwise, with the raw client's own
    gain from four reads pending beside it as the reason."""
    out = ["| arch | source, packet, read | stream / loop, MB/s | loop / stream, CPU per MB | "
           "raw client, 4 pending / 1 | |", "|---|---|---|---|---|---|"]
    held = total = gaining = 0
    for arch in ARCHES:
        for name, rate in matching(r"^stream/loop rate ", arch):
            point = name[len("stream/loop rate "):-len(" depth 4")]
            cpu = figures.get((arch, "loop/stream CPU per MB " + point + " depth 4"))
            raw = figures.get((arch, "raw depth 4/depth 1 rate " + point))
            ok = rate[0] >= DEEP_RATE_GOAL or (cpu is not None and cpu[0] >= DEEP_CPU_GOAL)
            gaining += raw is not None and raw[0] >= DEEP_RATE_GOAL
            total += 1
            held += ok
            if ok:
                verdict = "held"
            elif raw is not None and raw[0] < DEEP_RATE_GOAL:
                verdict = (f"**missed**: the raw client itself gets {raw[0]:.2f} times its one-read throughput "
                           "with four reads pending: the source, or each read's own cost, is the limit")
            else:
                verdict = "**missed**: the raw client gains from four reads pending, the stream does not"
            out.append(f"| {arch} | {point} | {spread(rate)} | {spread(cpu) if cpu else 'too few CPU ticks'} | "
                       f"{spread(raw) if raw else ''} | {verdict} |")
    return "\n".join(out) + "\n", held, total, gaining


def machine():
    text = read("machine.txt") or ""
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


# The kinds of ratio the two-run comparison is summed up by, by how their
# names begin.
KINDS = ("fake library/direct", "device library/direct", "ReadPort2/ReadPort1", "scan per interface",
         "session/raw", "per call/session", "threads", "stream/raw", "stream/loop rate", "loop/stream CPU per MB",
         "raw depth 4/depth 1 rate", "device 53.2 MB/s stream", "device 64-byte stream/pieced pipe")


def agreement():
    if previous is None or not os.path.isdir(previous):
        return ("No earlier run was kept beside this one, so the page cannot say how far two runs are apart; "
                "`scripts/bench.sh` keeps the last run in `build/bench-results.previous` and compares.\n")
    found = compare_runs.differences(compare_runs.read_figures(previous), figures)
    if not found:
        return "The earlier run kept beside this one has no ratio in common with it.\n"
    over = [d for d in found if d[0] > 0.10]
    out = [f"This run against the one before it (`python3 bench/compare_runs.py build/bench-results.previous "
           f"build/bench-results`): {len(found)} ratios in both, the largest difference "
           f"{100 * found[0][0]:.1f}% ({found[0][1]}, {found[0][2]}: {found[0][3]:.3f} and {found[0][4]:.3f}); "
           f"{len(over)} further apart than 10%."]
    out += ["", "By kind of ratio, with this run's rounds: how many, and the widest spread of one ratio's rounds "
            "(its highest round over its lowest). Where a kind is further apart than 10%, the rounds it would "
            "take if the difference shrank as one over the square root of the rounds (an estimate from these two "
            "runs, not a measurement):", ""]
    out += ["| kind | ratios | rounds | widest spread of the rounds | further apart than 10% | largest difference | "
            "rounds for 10%, estimated |", "|---|---|---|---|---|---|---|"]
    kinds = {}
    for d, arch, name, _, _ in found:
        kind = next((k for k in KINDS if name.startswith(k)), name)
        _, low, high, rounds = figures[(arch, name)]
        k = kinds.setdefault(kind, [0, 0, 0.0, 0, 1.0])
        k[0] += 1
        k[1] += d > 0.10
        k[2] = max(k[2], d)
        k[3] = max(k[3], rounds)
        k[4] = max(k[4], high / low if low > 0 else 1.0)
    for kind, (n, apart, worst, rounds, widest) in sorted(kinds.items()):
        needed = f"{math.ceil(rounds * (worst / 0.10) ** 2)}" if apart else ""
        out.append(f"| {kind} | {n} | {rounds} | {widest:.2f} | {apart} | {100 * worst:.1f}% | {needed} |")
    if over:
        noisy = ", ".join(f"{kind} ({100 * worst:.0f}%)" for kind, (_, apart, worst, _, _) in sorted(kinds.items())
                          if apart)
        out += ["", f"So two runs do not agree within 10% on every ratio. The kinds that do not: {noisy}. "
                "Their rounds lie far apart (the widest spreads above): under Wine on a shared machine a round of "
                "a way is moved by the scheduling of the wineserver and of the other process it talks to, and a "
                "median of that many such rounds moves from run to run by about as much as the table says. Each "
                "ratio's spread over the rounds, in the sections below, says how far one run's figure is to be "
                "trusted."]
    if over:
        out += ["", "The ratios further apart than 10%:", ""]
        out += ["| apart | arch | ratio | earlier run | this run |", "|---|---|---|---|---|"]
        out += [f"| {100 * d:.1f}% | {arch} | {name} | {x:.3f} | {y:.3f} |" for d, arch, name, x, y in over]
    return "\n".join(out) + "\n"


m = machine()
table, misses = claims_table()
deep, deep_held, deep_total, deep_gaining = deep_table()
if deep_gaining == 0:
    gain_sentence = ("At none of the points does the raw client, the limit, gain 1.5 times from four reads pending, "
                     "so neither can the stream.")
else:
    gain_sentence = (f"The raw client, the limit, gains 1.5 times from four reads pending at {deep_gaining} of "
                     f"{deep_total} points: there the stream could too.")
print(f"""# Quorvel performance

This page is written by the benchmark: `bash scripts/bench.sh` ends with

```sh
python3 bench/performance_doc.py build/bench-results build/bench-results.previous > docs/performance.md
```

Do not edit it by hand: a claim and its goal are a row of `CLAIMS` in
`bench/performance_doc.py`, and the page marks each **held** or
**missed** from the run's figures alone.

## The run

- Written {m.get('date', 'at an unknown time')} by `{m.get('command', 'bash scripts/bench.sh')}`, which took
  {m.get('seconds', '?')} s for both architectures.
- The machine: {m.get('nproc', '?')} cores, the benchmark pinned to cores {m.get('cores', '?')}
  (`taskset`), {m.get('wine', 'Wine')}, {m.get('kernel', '')}, while other work ran on the other cores.
- Every time in microseconds or milliseconds below is this run's, on this machine under this load: another
  machine, or the same one busier, gives other times. The ratios set each way beside a baseline measured in
  the same rounds, which is what the claims are about.
- Each ratio is measured in interleaved rounds (the ways take turns, sample by sample or round by round), and
  printed as the median of the rounds' ratios with the lowest and highest round beside it.

## Claims

{table}

A claim is held when the median round of every figure it covers meets the goal, on both architectures.
The figures that miss:

{miss_lines(misses)}
### The stream's gain over the one-read loop at depth 4

The goal: at depth 4, at least {DEEP_RATE_GOAL:g} times the one-read `ReadSessionPort` loop's throughput, or
half its CPU per MB (the loop's CPU per MB at least {DEEP_CPU_GOAL:g} times the stream's), wherever the source
can go faster than one read at a time. Whether it can is what the raw client says: its throughput with four
reads pending over its throughput with one. Held at {deep_held} of {deep_total} points. The CPU ratio is all
rounds' CPU over all rounds' bytes (the reading thread's, counted in 10 ms ticks), and left out where either
way took fewer than 20 ticks in all.

{deep}
Why the goal is missed where it is: on Wine's pipes a read that finds bytes waiting ends as it is issued, so
reads kept pending gain only while the pipe would otherwise be empty. The flood server writing a packet at a
time is limited by its own WriteFile calls (a round trip to the wineserver each), the one writing 64 KiB at a
time and the device at its highest rate always have bytes waiting (each read then costs the same one call,
pending or not), and the device's 512-byte stream sends 10 MB/s, which one read at a time keeps up with.
{gain_sentence} (A flood server whose pipe has no buffer, each write waiting for a read to take it, was tried too:
0.3 to 9 MB/s, its rounds 0.25 to 3.3 times apart, and the raw client still within 1.10 of its one-read
rate at depth 4: too noisy to measure anything by, and left out.)

## Two runs

{agreement()}
""")

for title, name in (("Sessions", "sessions.md"), ("Session streams", "streams.md"),
                    ("Per call", "results.md"), ("The virtual device's streams", "device-streams.md"),
                    ("WaitForDevice", "wait.md")):
    for arch in ARCHES:
        text = read(f"{arch}/{name}")
        if text is not None:
            print(f"## {title}, {arch}\n\n{body(text)}")
side = read("side-by-side.md")
if side is not None:
    print(f"## x86 beside x64\n\n{body(side)}", end="")
