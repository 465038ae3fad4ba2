#!/usr/bin/env python3
"""Prints what a PE file's headers, export table and import table say, one
fact a line, in a form of this project's own:

    format PE32 i386 dll          (or PE32+ x86-64, and dll or program)
    subsystem console             (or gui, or the number)
    export-name Quorvel.DLL
    ordinal-base 1
    export 1 ReadPort1            (ordinal, then the name, or - for none)
    import KERNEL32.dll CreateFileA   (or #N for an import by ordinal)

The binary checks read these lines instead of objdump's text, whose layout
differs from one binutils release to the next."""
import struct
import sys

MACHINES = {0x14C: "i386", 0x8664: "x86-64"}
SUBSYSTEMS = {2: "gui", 3: "console"}


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = self.u16(optional)
        if self.magic == 0x10B:
            directories = optional + 96
        elif self.magic == 0x20B:
            directories = optional + 112
        else:
            raise ValueError("optional header magic 0x%x" % self.magic)
        self.wide = self.magic == 0x20B
        self.subsystem = self.u16(optional + 68)
        count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("RVA 0x%x is in no section" % rva)

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii", "replace")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)


def describe(image):
    kind = "dll" if image.characteristics & 0x2000 else "program"
    yield "format %s %s %s" % ("PE32+" if image.wide else "PE32",
                               MACHINES.get(image.machine, "0x%x" % image.machine), kind)
    yield "subsystem %s" % SUBSYSTEMS.get(image.subsystem, image.subsystem)
    yield from exports(image)
    yield from imports(image)


def exports(image):
    rva, size = image.directory(0)
    if not rva or not size:
        return
    at = image.offset(rva)
    name, base, functions, names, address_table, name_table, ordinal_table = \
        struct.unpack_from("<IIIIIII", image.data, at + 12)
    yield "export-name %s" % image.text(name)
    yield "ordinal-base %d" % base
    named = {}
    for i in range(names):
        index = image.u16(image.offset(ordinal_table) + 2 * i)
        named[index] = image.text(image.u32(image.offset(name_table) + 4 * i))
    for index in range(functions):
        # An empty slot exports nothing.
        if image.u32(image.offset(address_table) + 4 * index):
            yield "export %d %s" % (base + index, named.get(index, "-"))


def imports(image):
    rva, size = image.directory(1)
    if not rva or not size:
        return
    at = image.offset(rva)
    slot = 8 if image.wide else 4
    by_ordinal = 1 << (8 * slot - 1)
    while True:
        lookup, _, _, name, address = struct.unpack_from("<IIIII", image.data, at)
        if not (lookup or name or address):
            return
        dll = image.text(name)
        thunk = image.offset(lookup or address)
        while True:
            entry = struct.unpack_from("<Q" if image.wide else "<I", image.data, thunk)[0]
            if not entry:
                break
            if entry & by_ordinal:
                yield "import %s #%d" % (dll, entry & 0xFFFF)
            else:
                yield "import %s %s" % (dll, image.text((entry & 0x7FFFFFFF) + 2))
            thunk += slot
        at += 20


def main(argv):
    if len(argv) != 2:
        print("usage: pe_tables.py FILE", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            image = Image(f.read())
        lines = list(describe(image))
    except (OSError, ValueError, struct.error) as e:
        print("pe_tables.py: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
