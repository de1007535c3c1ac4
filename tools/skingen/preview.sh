#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures to look at a skin with, made from what zavex-skingen wrote:
# the skin cut by its mask over a dark and a light desktop, the frame
# magnified at its corners, the button faces in place and side by side, and
# the icon. Needs ImageMagick (convert) and python3.
#
# usage: tools/skingen/preview.sh CONTENT-DIR OUT-DIR
#   CONTENT-DIR  where skin.jpg, mask.bmp, face105.dib .. face110.dib,
#                icon.ico and icon.png are (build/app/content)
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
fi
if [ "${1:-}" = "--version" ]; then
    echo "preview.sh (zavex-skingen)"
    exit 0
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 CONTENT-DIR OUT-DIR" >&2
    exit 2
fi
in=$1
out=$2
for f in skin.jpg mask.bmp icon.ico icon.png face105.dib face110.dib; do
    [ -f "$in/$f" ] || { echo "preview.sh: $in/$f is missing" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The faces are bare device-independent bitmaps: give them a file header.
python3 - "$in" "$work" <<'PY'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
for face in range(105, 111):
    dib = open(f"{src}/face{face}.dib", "rb").read()
    colours = struct.unpack_from("<I", dib, 32)[0] or 1 << struct.unpack_from("<H", dib, 14)[0]
    offset = 14 + struct.unpack_from("<I", dib, 0)[0] + 4 * colours
    head = b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, offset)
    open(f"{dst}/face{face}.bmp", "wb").write(head + dib)
PY

# The window shows the first 513 columns; the mask is white outside.
convert "$in/mask.bmp" -negate "$work/alpha.png"
convert "$in/skin.jpg" "$work/alpha.png" -alpha off -compose CopyOpacity -composite \
    "$work/face108.bmp" -geometry +494+23 -compose over -composite \
    "$work/face106.bmp" -geometry +494+36 -composite \
    -crop 513x288+0+0 +repage "$work/cut.png"
convert "$in/skin.jpg" "$out/skin.png"
for desktop in dark:#101418 light:#e8ecf0; do
    name=${desktop%%:*}
    convert -size 553x328 "xc:${desktop#*:}" "$work/cut.png" -geometry +20+20 -composite \
        "$out/over-$name.png"
    convert "$out/over-$name.png" -crop 80x100+463+10 +repage -filter point -resize 600% \
        "$out/over-$name-buttons.png"
done
convert "$in/skin.jpg" -crop 60x40+0+0 +repage -filter point -resize 800% "$out/zoom-top-left.png"
convert "$in/skin.jpg" -crop 220x40+0+248 +repage -filter point -resize 400% "$out/zoom-name.png"
convert "$work"/face{106,105,110,108,107,109}.bmp +append -filter point -resize 1200% \
    "$out/faces.png"
convert "$in/icon.ico" -filter point -resize 800% "$out/icon-32.png"
convert "$in/icon.png" -filter point -resize 400% "$out/icon-png.png"
echo "wrote $(ls "$out" | wc -l) pictures into $out"
