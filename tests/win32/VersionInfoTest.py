#!/usr/bin/env python3
"""What Explorer shows of a Windows program or setup, read from its file: the
version details (VERSIONINFO), its icon and its manifest.

usage: VersionInfoTest.py VERSION PROGRAM.EXE... -- SETUP.EXE...

Every file must carry the project's name, VERSION as its file and product
version (also in the fixed part, which Explorer sorts by), a description, the
copyright and the licence, its own name as OriginalFilename, an icon with a
256 px PNG image and a manifest that runs it as the invoker. A setup (or an
uninstaller, Uninstall.exe) says which it is in its description, and its
manifest declares it DPI-aware.
Prints PASS, or FAIL and every fault found."""

import os
import re
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG = b"\x89PNG\r\n\x1a\n"


class PortableExecutable:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        if self.data[:2] != b"MZ":
            raise ValueError("no MZ header")
        header = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[header:header + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, header + 6)
        optional = header + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        self.resource_rva = struct.unpack_from("<I", self.data, directories + 2 * 8)[0]
        self.sections = []
        for index in range(sections):
            at = optional + optional_size + 40 * index
            size, rva, raw_size, raw = struct.unpack_from("<IIII", self.data, at + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return rva - start + raw
        raise ValueError(f"RVA {rva:#x} in no section")

    def resources(self):
        """{(type, id): data} for resources of numeric type and id; the first
        language of each."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for index in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * index)
                yield name, target
        found = {}
        for kind, types in entries(0):
            if kind & 0x80000000 or not types & 0x80000000:
                continue
            for name, languages in entries(types & 0x7FFFFFFF):
                if name & 0x80000000 or not languages & 0x80000000:
                    continue
                _, leaf = next(entries(languages & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                found[(kind, name)] = self.data[self.offset(rva):self.offset(rva) + size]
        return found


def version_info(block):
    """The fixed part's file and product versions and the string table's
    values of a VS_VERSIONINFO."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = block.index(b"\0\0", at + 6)
        while (end - at - 6) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        value_at = (end + 2 + 3) & ~3
        if kind == 1:
            value = block[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
            value_end = value_at + 2 * value_length
        else:
            value = block[value_at:value_at + value_length]
            value_end = value_at + value_length
        children = []
        child = (value_end + 3) & ~3
        while child < at + length:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return key, value, children, length
    key, fixed, children, _ = node(0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("no VS_VERSION_INFO")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, values, _ in tables:
                strings.update((name, value) for name, value, _, _ in values)
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings


def large_images(group):
    """The RT_ICON ids of a GRPICONDIR's 256 px images (width and height 0)."""
    count = struct.unpack_from("<H", group, 4)[0]
    for index in range(count):
        width, height, _, _, _, _, _, image = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        if width == height == 0:
            yield image


def faults_of(path, version, program):
    try:
        pe = PortableExecutable(path)
        resources = pe.resources()
    except (ValueError, KeyError, struct.error) as error:
        return [f"{path}: not a readable PE file: {error}"]
    faults = []
    versions = [data for (kind, _), data in resources.items() if kind == RT_VERSION]
    if not versions:
        faults.append(f"{path}: no version details")
    else:
        try:
            file_version, product_version, strings = version_info(versions[0])
        except (ValueError, struct.error) as error:
            return [f"{path}: unreadable version details: {error}"]
        for fixed, name in ((file_version, "file"), (product_version, "product")):
            if fixed != version + ".0":
                faults.append(f"{path}: fixed {name} version {fixed}, not {version}.0")
        expected = {
            "ProductName": lambda text: text == "kyoyu",
            "FileVersion": lambda text: text.startswith(version),
            "ProductVersion": lambda text: text.startswith(version),
            "FileDescription": lambda text: text != "",
            "LegalCopyright": lambda text: "Copyright (c)" in text and "MIT License" in text,
            "CompanyName": lambda text: text != "",
            # What the task list and Explorer go by: the file's own name, and
            # what it is.
            "OriginalFilename": lambda text: text == os.path.basename(path),
        }
        if not program:
            kind = "uninstaller" if os.path.basename(path) == "Uninstall.exe" else "setup"
            expected["FileDescription"] = lambda text: f"kyoyu {kind} (win" in text
        for name, holds in expected.items():
            if not holds(strings.get(name, "")):
                faults.append(f"{path}: {name} is {strings.get(name)!r}")
    groups = [data for (kind, _), data in resources.items() if kind == RT_GROUP_ICON]
    if not groups or not any(kind == RT_ICON for kind, _ in resources):
        faults.append(f"{path}: no icon")
    elif not any(resources.get((RT_ICON, image), b"").startswith(PNG) for image in large_images(groups[0])):
        faults.append(f"{path}: its icon has no 256 px image in PNG")
    manifest = resources.get((RT_MANIFEST, 1), b"")
    if b'level="asInvoker"' not in manifest:
        faults.append(f"{path}: no manifest that runs it as the invoker")
    # A setup draws its own pages at the screen's density, not scaled up.
    if not program and not re.search(rb"<dpiAware[^>]*>\s*true\s*</dpiAware>", manifest):
        faults.append(f"{path}: its manifest does not declare it DPI-aware")
    return faults


def main(arguments):
    if len(arguments) < 2 or "--" not in arguments:
        print(__doc__, file=sys.stderr)
        return 2
    version, files = arguments[0], arguments[1:]
    split = files.index("--")
    faults = []
    for index, path in enumerate(files):
        if index != split:
            faults += faults_of(path, version, program=index < split)
    for fault in faults:
        print("FAIL:", fault, file=sys.stderr)
    if not faults:
        print("PASS")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
