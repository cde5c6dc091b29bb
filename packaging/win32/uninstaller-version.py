#!/usr/bin/env python3
"""Gives the uninstaller its own version details: NSIS writes the setup's
into it, so that Explorer and the task list would call it the setup.
Rewrites the VERSIONINFO resource of the NSIS uninstaller FILE in place, with
DESCRIPTION as its FileDescription and NAME as its OriginalFilename; run by
makensis on each uninstaller it makes (!uninstfinalize).

usage: uninstaller-version.py FILE DESCRIPTION NAME"""

import struct
import sys
import zlib

RT_VERSION = 16


def version_resource(data):
    """The file offset and size of the first RT_VERSION resource's data, and
    the offset of its size field."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
    optional = header + 24
    directories = optional + {0x10B: 96, 0x20B: 112}[struct.unpack_from("<H", data, optional)[0]]
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    spans = []
    for index in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, optional + optional_size + 40 * index + 8)
        spans.append((rva, max(size, raw_size), raw))
    def offset(rva):
        return next(rva - start + raw for start, size, raw in spans if start <= rva < start + size)
    base = offset(resource_rva)
    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        return [struct.unpack_from("<II", data, base + directory + 16 + 8 * index) for index in range(named + numbered)]
    types = dict(entries(0))[RT_VERSION] & 0x7FFFFFFF
    names = entries(types)[0][1] & 0x7FFFFFFF
    leaf = base + entries(names)[0][1]
    rva, size = struct.unpack_from("<II", data, leaf)
    return offset(rva), size, leaf + 4


def parse(block, at=0):
    """A VS_VERSIONINFO node: [key, type, value bytes, value length, children]."""
    length, value_length, kind = struct.unpack_from("<HHH", block, at)
    end = at + 6
    while block[end:end + 2] != b"\0\0":
        end += 2
    key = block[at + 6:end].decode("utf-16-le")
    value_at = (end + 2 + 3) & ~3
    value_end = value_at + (2 * value_length if kind == 1 else value_length)
    node = [key, kind, block[value_at:value_end], value_length, []]
    child = (value_end + 3) & ~3
    while child < at + length:
        node[4].append(parse(block, child))
        child = (child + struct.unpack_from("<H", block, child)[0] + 3) & ~3
    return node


def serialise(node):
    key, kind, value, value_length, children = node
    block = struct.pack("<HHH", 0, value_length, kind) + (key + "\0").encode("utf-16-le")
    block += b"\0" * (-len(block) % 4) + value
    for child in children:
        block += b"\0" * (-len(block) % 4) + serialise(child)
    return struct.pack("<H", len(block)) + block[2:]


def main(path, description, name):
    with open(path, "rb") as file:
        data = bytearray(file.read())
    at, size, size_field = version_resource(data)
    # NSIS's integrity check: a CRC-32 of all but the first 512 bytes, in the
    # last 4 (unless CRCCheck is off).
    checked = struct.unpack_from("<I", data, len(data) - 4)[0] == zlib.crc32(data[512:-4])
    root = parse(bytes(data[at:at + size]))
    replaced = {"FileDescription": description, "OriginalFilename": name}
    for child in root[4]:
        if child[0] == "StringFileInfo":
            for table in child[4]:
                for string in table[4]:
                    if string[0] in replaced:
                        text = replaced.pop(string[0]) + "\0"
                        string[2], string[3] = text.encode("utf-16-le"), len(text)
    if replaced:
        sys.exit(f"{path}: no {', '.join(replaced)} in its version details")
    block = serialise(root)
    # In the space of the one it replaces: nothing else in the file moves.
    if len(block) > size:
        sys.exit(f"{path}: the new version details take {len(block)} bytes, where there are {size}")
    data[at:at + size] = block + b"\0" * (size - len(block))
    struct.pack_into("<I", data, size_field, len(block))
    if checked:
        struct.pack_into("<I", data, len(data) - 4, zlib.crc32(data[512:-4]))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
