"""The library's tables: the exports and their counts against the export
list, the reasons against the header."""
import os
import re

from pages import fail, failures, read, table_rows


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
