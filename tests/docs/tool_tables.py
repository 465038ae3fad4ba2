"""The tools' tables against their own --help, run under Wine."""
import re
import subprocess

from pages import fail, failures, read, table_rows, unchecked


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
