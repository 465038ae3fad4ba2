#!/usr/bin/env python3
"""Writes docs/performance.md from one run of scripts/bench.sh: the run's
tables as the benchmark printed them, and the claims worked out from those
same figures, so that nothing in the page is from another run.

    python3 bench/performance_doc.py build/bench-results > docs/performance.md
"""
import re
import sys

results = sys.argv[1]


def read(name):
    with open(f"{results}/{name}", encoding="utf-8") as f:
        return f.read()


def body(text, level=3):
    """The page without its title, its headings moved to the given level."""
    lines = text.splitlines()
    if lines and lines[0].startswith("# "):
        lines = lines[1:]
    out = []
    for line in lines:
        m = re.match(r"^(#+) (.*)", line)
        out.append("#" * (level + len(m.group(1)) - 2) + " " + m.group(2) if m else line)
    return "\n".join(out).strip() + "\n"


def rows(text, first):
    """The cells of the table rows whose first cell is `first`."""
    found = []
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("|") and cells[0] == first:
            found.append(cells)
    return found


x86, x64 = read("x86/results.md"), read("x64/results.md")
s86, s64 = read("x86/sessions.md"), read("x64/sessions.md")
side = read("side-by-side.md")
st86, st64 = read("x86/streams.md"), read("x64/streams.md")


def stream_figures(text):
    """Per source: the stream / raw ratios of every point, and at depth 4
    the stream / one-read loop throughput and CPU ratios."""
    out = {}
    source = None
    for line in text.splitlines():
        m = re.match(r"^### (.*), (\d+)-byte packets", line)
        if m:
            source = m.group(1)
            out.setdefault(source, {"raw": [], "rate4": [], "cpu4": []})
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if source is None or not line.startswith("|") or len(cells) < 9 or not cells[1].isdigit():
            continue
        out[source]["raw"].append(float(cells[4]))
        if cells[1] == "4":
            out[source]["rate4"].append(float(cells[7]))
            out[source]["cpu4"].append(float(cells[8]))
    return out


def stream_claims(arch, figures):
    lines = []
    for source, f in figures.items():
        if not f["raw"]:
            continue
        below = sum(1 for r in f["raw"] if r < 0.9)
        lines.append(f"  - {arch}, {source.lower()}: stream / raw {min(f['raw']):.2f} to {max(f['raw']):.2f} "
                     f"({below} of {len(f['raw'])} points below 0.9); at depth 4, "
                     f"{min(f['rate4']):.2f} to {max(f['rate4']):.2f} times the one-read loop's throughput, "
                     f"its CPU per MB {min(f['cpu4']):.2f} to {max(f['cpu4']):.2f} times the stream's")
    return "\n".join(lines)


stream_lines = stream_claims("x86", stream_figures(st86)) + "\n" + stream_claims("x64", stream_figures(st64))


def session_figures(text):
    ratios = {r[0]: (float(r[1]), float(r[2])) for r in
              (rows(text, size)[-1] for size in ("64 B", "4 KiB", "64 KiB", "1 MiB"))}
    arrival = re.search(r"median ([0-9.]+) ms, highest ([0-9.]+) ms", text)
    threads = {}
    for t in ("1", "4", "16"):
        for r in rows(text, t):
            threads[(t, r[1].split(" ")[0])] = float(r[2])
    return ratios, (float(arrival.group(1)), float(arrival.group(2))), threads


def per_call_ratios(text):
    """The median-round ratios of the per-call table, on the fake and on the device."""
    fake, device = [], []
    for name in ("ReadPort1", "ReadPort2", "WritePort1", "WritePort2",
                 "ReadPort1Ex", "ReadPort2Ex", "WritePort1Ex", "WritePort2Ex"):
        r = rows(text, name)[0]
        fake.append(float(r[3].split(" ")[0]))
        device.append(float(r[6].split(" ")[0]))
    return fake, device


def overshoots(text):
    """Library and direct median overshoot per time-out."""
    return [(float(r[1]), float(r[3])) for t in ("1", "10", "50", "100", "500") for r in rows(text, t)[:1]]


r86, a86, t86 = session_figures(s86)
r64, a64, t64 = session_figures(s64)
size = rows(x86, "Quorvel.DLL file size")[0][1]
size64 = rows(x64, "Quorvel.DLL file size")[0][1]
worst_raw = max(v[0] for r in (r86, r64) for v in r.values())
small = [r[k][1] for r in (r86, r64) for k in ("64 B", "4 KiB")]
arrival_high = max(a86[1], a64[1])
held = [t[(n, "session")] / t[(n, "raw")] for t in (t86, t64) for n in ("1", "4", "16")]
fake_ratios = per_call_ratios(x86)[0] + per_call_ratios(x64)[0]
device_ratios = per_call_ratios(x86)[1] + per_call_ratios(x64)[1]
over = overshoots(x86) + overshoots(x64)
over_gap = max(abs(lib - direct) for lib, direct in over)

print(f"""# Quorvel performance

```sh
bash scripts/bench.sh   # about five minutes an architecture; writes build/bench-results/{{x86,x64}}/results.md,
                        # sessions.md, streams.md and .png, and build/bench-results/side-by-side.md
python3 bench/performance_doc.py build/bench-results > docs/performance.md   # this page, from that run
```

The benchmark runs under Wine and sets every figure beside a baseline taken
in the same run: the library's exports beside a hand-written sequence of the
same platform calls (on the fake platform, which isolates the library's own
work, and against the virtual device, a real round trip through Wine's
pipes), time-outs beside a direct overlapped read with the same wait and
cancel, `ReadPort2` beside `ReadPort1`, and (`quorvel_session_bench`,
`bench/session_bench.cpp`) round trips through a session beside the
per-call exports and beside a raw client that holds its pipes open, each
on a minimal named-pipe server of the device's shape of its own
(`tools/minimal_server/minimal_server.cpp`, the same code; the DLL's SetupAPI imports are
answered by the benchmark so that `USBInit` stores the per-call server's
path). Its figures are printed, never asserted.

Every per-call ratio is measured in seven rounds. The rounds interleave the
kinds of measurement (on the fake platform: per-call cost, then the scan;
against the device: per-call cost, then staging), and within a round the
library and the baseline, and the scan's sizes, take turns sample by
sample. A ratio is printed as the median of the rounds' ratios with the
lowest and highest round beside it: a single round on a loaded machine can
land a few per cent either side of 1. The session benchmark's three ways
take turns sample by sample, in three rounds of each block size, and it
reports the pooled median and 99th percentile of each.

Everything below is one run of `scripts/bench.sh` on this project's
15-core build machine (Wine 8.0), while other developers' builds and tests
ran on it: the tables as the benchmark printed them, and what they
support, worked out from the same figures by `bench/performance_doc.py`.

## What the run supports

- **A session's round trip takes at most {worst_raw:.2f} times a raw client's
  that holds the same pipes open itself**, median against median, at every
  block size on both architectures (the goal: at most 1.10).
- **A session is {min(small):.2f} to {max(small):.2f} times as fast as the per-call
  exports at 64 B and 4 KiB** (the goal: at least 2.2): each per-call round
  trip opens and closes the device and two pipes and makes an event per
  transfer; at 64 KiB the gain is {r86['64 KiB'][1]:.2f} (x86) and {r64['64 KiB'][1]:.2f} (x64),
  at 1 MiB, where moving the bytes dominates, {r86['1 MiB'][1]:.2f} and {r64['1 MiB'][1]:.2f}.
- **Threads**: with a session (or a raw client) and a server per thread,
  sessions make {t86[('1', 'session')]:.0f}, {t86[('4', 'session')]:.0f} and {t86[('16', 'session')]:.0f} 4 KiB round trips a
  second with 1, 4 and 16 threads on x86, {t64[('1', 'session')]:.0f}, {t64[('4', 'session')]:.0f} and {t64[('16', 'session')]:.0f} on x64; a
  session's rate is {min(held):.2f} to {max(held):.2f} times the raw client's at each
  thread count. The per-call exports reach only the device `USBInit`
  stored, so they are measured on one thread.
- **`WaitForDevice` returns after a median of {a86[0]:.1f} ms (x86) and {a64[0]:.1f} ms
  (x64), at most {arrival_high:.1f} ms, over five plug-ins each, counted from the
  moment the virtual device says it is plugged in**; it scans every 20 ms.
- **The per-call exports cost what their platform calls cost**: their
  median rounds lie within {min(fake_ratios):.3f} to {max(fake_ratios):.3f} of the hand-written
  sequence on the fake and {min(device_ratios):.3f} to {max(device_ratios):.3f} against the virtual
  device, on both architectures (the "Targets" tables give each against
  its bound). The library's median time-out overshoot is within
  {over_gap:.2f} ms of the direct read's at every time-out.
- **Size**: Quorvel.DLL is {int(size):,} bytes (x86) and {int(size64):,} bytes (x64).
- **Session streams** (`quorvel_stream_bench`, `bench/stream_bench.cpp`)
  beside a raw client that keeps the same reads pending on the same pipe
  (the goal: at least 0.9 of it at every point), and at depth 4 beside the
  one-read `ReadSessionPort` loop (the goal: 1.5 times its throughput or
  half its CPU per MB, where the source can go faster than one read at a
  time):
{stream_lines}

## Sessions, x86

{body(s86)}
## Sessions, x64

{body(s64)}
## Session streams, x86

{body(st86)}
## Session streams, x64

{body(st64)}
## Per call, x86

{body(x86)}
## Per call, x64

{body(x64)}
## x86 beside x64

{body(side)}""")

# The device's streams (scripts/bench-streams.sh, which bench.sh runs).
for arch in ("x86", "x64"):
    try:
        streams = read(f"{arch}/device-streams.md")
    except FileNotFoundError:
        continue
    print(f"""
## The virtual device's streams, {arch}

{body(streams)}""", end="")
