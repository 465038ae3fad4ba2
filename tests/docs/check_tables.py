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
import sys

# Run from the source tree: no __pycache__ beside the sources.
sys.dont_write_bytecode = True

from api_tables import check_counts, check_error_table, check_export_table, def_exports  # noqa: E402
from pages import fail, failures, unchecked  # noqa: E402
from tool_tables import check_device_table, check_tool_table  # noqa: E402
from tree_tables import check_layout, check_links  # noqa: E402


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
