#!/usr/bin/env python3
"""Holds the README's and the docs' tables to what they describe, each by name:

  export table   README.md's first table against src/interface/Quorvel.def
                 (ordinal, name, x86 name with its @N)
  counts         every "N (exported) functions", "N exports" and "all N are"
                 of README.md and docs/*.md against the .def's count
  error table    docs/troubleshooting.md's "Why a call failed" against the
                 reasons include/quorvel.h lists (name and code)
  tool table     docs/tool.md's commands and options against quorvel.exe's
                 own --help, run under Wine (skipped, and said, without it)
  device table   docs/virtual-device.md's commands and its table of start's
                 and run's options against quorvel_device.exe's --help
  links          every link of README.md and docs/*.md (the kit's own README
                 aside: its links are the kit's) to a file that exists, and
                 to a heading that page has, as GitHub makes its anchor
  layout         README.md's Layout table against the tree: each path in it
                 exists, each top-level folder is in it, and so is every
                 folder at the depth it shows under that folder

usage: check_tables.py SOURCE [QUORVEL_EXE [QUORVEL_DEVICE_EXE]]
"""
import os
import re
import subprocess
import sys

failures = []
unchecked = []


def fail(table, how):
    failures.append(table)
    print(f"FAIL: {table}: {how}")


def read(source, path):
    with open(os.path.join(source, path), encoding="utf-8") as f:
        return f.read()


def table_rows(text, heading=None):
    """The rows of the first Markdown table (after HEADING when given), as
    lists of cells, header and rule left out."""
    lines = text.split("\n")
    start = 0
    if heading is not None:
        start = next(i for i, line in enumerate(lines) if line.strip() == heading)
    rows, inside = [], False
    for line in lines[start:]:
        if line.startswith("|"):
            inside = True
            # A \| inside a cell is text, not a border.
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            rows.append(cells)
        elif inside:
            break
    return [r for r in rows[2:]]


def ordinals(cell):
    """'6, 7' -> [6, 7]; '17-19' -> [17, 18, 19]."""
    out = []
    for part in cell.split(","):
        a, _, b = part.strip().partition("-")
        out.extend(range(int(a), int(b or a) + 1))
    return out


def def_exports(source):
    """{name: (ordinal, x86 bytes)} from the export list."""
    exports = {}
    for line in read(source, "src/interface/Quorvel.def").split("\n"):
        m = re.match(r"\s+(\w+)@(\d+)\s+@(\d+)\s*$", line)
        if m:
            exports[m.group(1)] = (int(m.group(3)), int(m.group(2)))
    return exports


def check_export_table(source, exports):
    readme = {}
    for cells in table_rows(read(source, "README.md")):
        if len(cells) < 4 or not re.fullmatch(r"\d+(\s*[-,]\s*\d+)*", cells[0]):
            continue
        names = re.findall(r"`(\w+)`", cells[1])
        x86 = re.findall(r"`_(\w+)@(\d+)`", cells[3])
        numbers = ordinals(cells[0])
        if not (len(names) == len(numbers) == len(x86)):
            fail("export table", f"row '{cells[0]}' names {len(names)} functions, {len(numbers)} ordinals "
                 f"and {len(x86)} x86 names")
            continue
        for name, number, (x86_name, pops) in zip(names, numbers, x86):
            if x86_name != name:
                fail("export table", f"{name}'s x86 name is given as _{x86_name}@{pops}")
            readme[name] = (number, int(pops))
    for name, (number, pops) in sorted(exports.items(), key=lambda e: e[1]):
        if name not in readme:
            fail("export table", f"{name} (ordinal {number}) is in Quorvel.def, not in README.md's table")
        elif readme[name] != (number, pops):
            fail("export table", f"{name} is ordinal {number}, _{name}@{pops} in Quorvel.def; "
                 f"README.md says ordinal {readme[name][0]}, _{name}@{readme[name][1]}")
    for name in sorted(set(readme) - set(exports)):
        fail("export table", f"{name} is in README.md's table, not in Quorvel.def")
    if "export table" not in failures:
        print(f"export table: {len(readme)} exports, as Quorvel.def lists them")


NUMBERS = {w: i for i, w in enumerate(
    "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
    "seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three twenty-four twenty-five".split())}


def check_counts(source, exports):
    said = 0
    number = r"(\d+|" + "|".join(sorted(NUMBERS, key=len, reverse=True)) + r")"
    claims = [re.compile(r"\b" + number + r"\s+(?:exported\s+)?(?:functions|exports)\b", re.I),
              re.compile(r"\b[Aa]ll\s+" + number + r"\s+(?:are|of\s+them)\b")]
    pages = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(source, "docs")) if f.endswith(".md"))
    for page in pages:
        for n, line in enumerate(read(source, page).split("\n"), 1):
            for claim in claims:
                for m in claim.finditer(line):
                    word = m.group(1).lower()
                    value = int(word) if word.isdigit() else NUMBERS[word]
                    said += 1
                    if value != len(exports):
                        fail("counts", f"{page}:{n} says '{m.group(0)}'; Quorvel.def has {len(exports)} exports")
    if said == 0:
        fail("counts", "no count of the exports found in README.md: the check would prove nothing")
    elif "counts" not in failures:
        print(f"counts: {said} counts of the exports, each {len(exports)} as in Quorvel.def")


def header_reasons(source):
    """{name: code} of the reasons the header's opening comment lists."""
    header = read(source, "include/quorvel.h")
    start = header.index("The codes a caller meets:")
    end = header.index("USBInit's reason is", start)
    return {name: int(code) for name, code in re.findall(r"(ERROR_\w+) \((\d+)\)", header[start:end])}


def check_error_table(source):
    header = header_reasons(source)
    table = {}
    for cells in table_rows(read(source, "docs/troubleshooting.md"), "## Why a call failed"):
        names = re.findall(r"`(ERROR_\w+)`", cells[1])
        codes = re.findall(r"\d+", cells[0])
        if len(names) != len(codes):
            fail("error table", f"row '{cells[0]} | {cells[1]}' gives {len(codes)} codes for {len(names)} names")
            continue
        table.update({name: int(code) for name, code in zip(names, codes)})
    for name, code in sorted(header.items(), key=lambda e: e[1]):
        if name not in table:
            fail("error table", f"{name} ({code}) is in include/quorvel.h, not in docs/troubleshooting.md")
        elif table[name] != code:
            fail("error table", f"{name} is {code} in include/quorvel.h, {table[name]} in docs/troubleshooting.md")
    for name in sorted(set(table) - set(header)):
        fail("error table", f"{name} ({table[name]}) is in docs/troubleshooting.md, not in include/quorvel.h")
    if "error table" not in failures:
        print(f"error table: {len(table)} reasons, as include/quorvel.h lists them")


def help_text(exe, *words):
    said = subprocess.run(["wine", exe, *words, "--help"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL, timeout=60, text=True)
    return said.stdout.replace("\r", "")


def help_section(text, title):
    """The first words of the lines under TITLE: (CLI11's layout)."""
    words, inside = [], False
    for line in text.split("\n"):
        if line == title + ":":
            inside = True
        elif inside and line.startswith("  ") and not line.startswith("   "):
            words.append(line.split()[0])
        elif inside and line and not line.startswith(" "):
            inside = False
    return words


def check_tool_table(source, exe):
    if exe is None:
        print("tool table: not checked, no quorvel.exe given")
        unchecked.append("tool table")
        return
    commands = help_section(help_text(exe), "Commands")
    if not commands:
        fail("tool table", "quorvel --help listed no commands")
        return
    rows = {}
    for cells in table_rows(read(source, "docs/tool.md")):
        m = re.match(r"`quorvel (\w+)([^`]*)`", cells[0])
        if m:
            rows[m.group(1)] = (m.group(2), " ".join(cells))
    for command in commands:
        text = help_text(exe, command)
        options = {o.split(",")[-1] for o in help_section(text, "Options")} - {"--help"}
        positionals = help_section(text, "Positionals")
        if command not in rows:
            fail("tool table", f"'quorvel {command}' is in quorvel --help, not in docs/tool.md")
            continue
        synopsis, row = rows[command]
        documented = set(re.findall(r"--[a-z][\w-]*", row))
        for option in sorted(options - documented):
            fail("tool table", f"'quorvel {command} {option}' is in its --help, not in docs/tool.md")
        for option in sorted(documented - options):
            fail("tool table", f"'quorvel {command} {option}' is in docs/tool.md, not in its --help")
        for positional in positionals:
            if not re.search(r"\b" + positional + r"\b", synopsis):
                fail("tool table", f"'quorvel {command}' takes {positional} (its --help); docs/tool.md does not say")
    for command in sorted(set(rows) - set(commands)):
        fail("tool table", f"'quorvel {command}' is in docs/tool.md, not in quorvel --help")
    if "tool table" not in failures:
        print(f"tool table: {len(commands)} commands, each with the options its --help lists")


def check_device_table(source, exe):
    if exe is None:
        print("device table: not checked, no quorvel_device.exe given")
        unchecked.append("device table")
        return
    usage = help_text(exe)
    commands = re.findall(r"^(?:usage:)?\s+quorvel_device (\w+)", usage, re.M)
    options = set(re.findall(r"^  (--[a-z][\w-]*)", usage.split("\noptions:\n", 1)[-1].split("\nreply script", 1)[0],
                             re.M))
    if not commands or not options:
        fail("device table", f"quorvel_device --help listed {len(commands)} commands and {len(options)} options")
        return
    page = read(source, "docs/virtual-device.md")
    for command in commands:
        if not re.search(r"`" + command + r"[` ]|quorvel_device(?:\.exe)? " + command + r"\b", page):
            fail("device table", f"'quorvel_device {command}' is in its --help, not in docs/virtual-device.md")
    table = set()
    for cells in table_rows(page, "| Option of `start` and `run` | The device then |"):
        table.update(re.findall(r"^`(--[a-z][\w-]*)", cells[0]))
    for option in sorted(options - table):
        fail("device table", f"'quorvel_device start {option}' is in its --help, not in docs/virtual-device.md's table")
    for option in sorted(table - options):
        fail("device table", f"'quorvel_device start {option}' is in docs/virtual-device.md's table, not in its --help")
    if "device table" not in failures:
        print(f"device table: {len(commands)} commands and {len(options)} options, as its --help lists them")


def anchors(text):
    """The anchors GitHub gives a page's headings: lower case, punctuation
    but hyphens dropped, spaces made hyphens."""
    found = set()
    for heading in re.findall(r"^#+ (.*)$", re.sub(r"^```.*?^```", "", text, flags=re.S | re.M), re.M):
        found.add(re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-"))
    return found


def check_links(source):
    pages = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(source, "docs"))
                                   if f.endswith(".md") and f != "kit-README.md")
    links = 0
    for page in pages:
        text = re.sub(r"^```.*?^```", "", read(source, page), flags=re.S | re.M)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            links += 1
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(os.path.join(source, file)):
                fail("links", f"{page} links to {target}: no {file}")
            elif anchor and file.endswith(".md") and anchor not in anchors(read(source, file)):
                fail("links", f"{page} links to {target}: {file} has no heading of that anchor")
    if "links" not in failures:
        print(f"links: {links} links of {len(pages)} pages, each to a page and a heading that are there")


def tree_folders(source):
    """Every folder of the tree, as 'a/b', hidden ones and build folders left out."""
    try:
        files = subprocess.run(["git", "-C", source, "ls-files"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               check=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        files = []
        for here, dirs, names in os.walk(source):
            rel = os.path.relpath(here, source)
            dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel == "." and
                       (d.startswith("build") or d == "dist"))]
            files += [os.path.normpath(os.path.join(rel, n)) for n in names]
    folders = set()
    for f in files:
        parts = f.split("/")[:-1]
        if parts and not parts[0].startswith("."):
            folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    return folders


def check_layout(source):
    folders = tree_folders(source)
    tops = {f for f in folders if "/" not in f}
    named = set()
    rows = table_rows(read(source, "README.md"), "## Layout")
    for cells in rows:
        paths = re.findall(r"`([^`]+)`", cells[0])
        if len(cells) < 2 or not cells[1]:
            fail("layout", f"{cells[0]} is not described")
        # The folders a description names by their full path count as shown.
        paths += [p for p in re.findall(r"`([\w./-]+/)`", cells[1]) if p.split("/")[0] in tops]
        for path in paths:
            if not os.path.exists(os.path.join(source, path)):
                fail("layout", f"`{path}` is in the table, not in the tree")
            named.add(path.rstrip("/"))
    for top in sorted(tops):
        shown = [p for p in named if p == top or p.startswith(top + "/")]
        if not shown:
            fail("layout", f"{top}/ is in the tree, not in the table")
            continue
        depth = max(p.count("/") + 1 for p in shown if os.path.isdir(os.path.join(source, p))) \
            if any(os.path.isdir(os.path.join(source, p)) for p in shown) else 1
        for folder in sorted(f for f in folders if f.startswith(top + "/") and f.count("/") + 1 <= depth):
            if not any(p == folder or p.startswith(folder + "/") for p in named):
                fail("layout", f"{folder}/ is in the tree, not in the table (which shows {top}/ "
                     f"{depth} folders deep)")
    if "layout" not in failures:
        print(f"layout: {len(rows)} rows, every top-level folder and every folder at the depth shown")


def main():
    if len(sys.argv) not in (2, 3, 4):
        print(__doc__)
        return 2
    source = sys.argv[1]
    exe = sys.argv[2] if len(sys.argv) >= 3 else None
    device = sys.argv[3] if len(sys.argv) == 4 else None
    exports = def_exports(source)
    if not exports:
        fail("export table", "Quorvel.def lists no exports")
    check_export_table(source, exports)
    check_counts(source, exports)
    check_error_table(source)
    check_tool_table(source, exe)
    check_device_table(source, device)
    check_links(source)
    check_layout(source)
    if failures:
        print(f"docs tables: {len(set(failures))} differ from their sources: {', '.join(sorted(set(failures)))}")
        return 1
    if unchecked:
        print(f"docs tables: those checked match their sources; not checked: {', '.join(unchecked)}")
    else:
        print("docs tables: all match their sources")
    return 0


if __name__ == "__main__":
    sys.exit(main())
