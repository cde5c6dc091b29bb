#!/usr/bin/env bash
# Draws app/kyoyu.ico, the Windows programs' and setups' icon, from
# app/kyoyu.svg: 48, 32 and 16 px as bitmaps (ImageMagick), which every
# Windows reads, and 256 px as PNG, which Explorer's large views and the
# list of programs take (a bitmap of that size would be 256 KiB). Run after
# the SVG changes, and commit the result:
#   scripts/windows-icon.sh
set -euo pipefail
app=$(cd "$(dirname "$0")/../app" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 48 32 16 256; do
    rsvg-convert -w "$size" -h "$size" "$app/kyoyu.svg" -o "$work/$size.png"
done
convert "$work/48.png" "$work/32.png" "$work/16.png" "$work/small.ico"
python3 - "$work/small.ico" "$work/256.png" "$app/kyoyu.ico" <<'PYTHON'
import struct, sys
small, png = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
count = struct.unpack_from("<H", small, 4)[0]
entries = [list(struct.unpack_from("<BBBBHHII", small, 6 + 16 * i)) for i in range(count)]
images = [small[entry[7]:entry[7] + entry[6]] for entry in entries]
# Width and height 0 stand for 256.
entries.append([0, 0, 0, 0, 1, 32, len(png), 0])
images.append(png)
offset = 6 + 16 * len(entries)
with open(sys.argv[3], "wb") as out:
    out.write(struct.pack("<HHH", 0, 1, len(entries)))
    for entry, image in zip(entries, images):
        entry[6], entry[7] = len(image), offset
        out.write(struct.pack("<BBBBHHII", *entry))
        offset += len(image)
    for image in images:
        out.write(image)
PYTHON
