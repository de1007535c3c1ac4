#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# zavex-nfo make from the outside: the viewer the build makes is what make
# writes from the same content; making again replaces the carried content
# instead of stacking it; steps add up; the text round-trips; the content
# lives in a section that strip keeps; an older viewer with its content
# appended is taken over; and a table of bad inputs for every option, each
# failing with a message, a non-zero exit and no output file left behind.
# usage: nfo_make_test.sh NFO-TOOL BASE-VIEWER VIEWER VIEWER-CONTENT-DIR VIEWER-NFO TEST-CONTENT-DIR
set -euo pipefail
tool=$1
base=$2
viewer=$3
content=$4
nfo=$5
made=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
make() { "$tool" make "$@"; }

"$tool" make --help | grep '^Usage: zavex-nfo make --from VIEWER' >/dev/null || fail "make --help"

# The built viewer is what make writes from the same content, byte for byte,
# from the content-less viewer and from the built viewer itself.
own=(--nfo "$nfo" --skin "$content/skin.jpg" --mask "$content/mask.bmp"
    --song "$content/song.xm" --faces "$content" --icon "$content/icon.ico")
make --from "$base" -o "$work/same" "${own[@]}"
cmp "$viewer" "$work/same" || fail "make from the base does not give the built viewer"
make --from "$viewer" -o "$work/again" "${own[@]}"
cmp "$viewer" "$work/again" || fail "making the built viewer again changed it"
[ -x "$work/again" ] || fail "the made viewer is not executable"

# Another song, then the viewer's own again: the new entry replaces the old.
make --from "$viewer" -o "$work/other-song" --song "$made/song.xm"
cmp -s "$viewer" "$work/other-song" && fail "a new song changed nothing"
make --from "$work/other-song" -o "$work/own-song" --song "$content/song.xm"
cmp "$viewer" "$work/own-song" || fail "putting the own song back does not restore the viewer"

# A song cut short goes in mended, as other players play it, with the repair
# named; the viewer's own loader is not asked to take the cut file.
head -c -100 "$made/song.xm" >"$work/short.xm"
make --from "$viewer" -o "$work/short-song" --song "$work/short.xm" 2>"$work/err"
grep -q "'$work/short.xm': repaired: sample data cut short" "$work/err" ||
    fail "no repair named for a song cut short: $(cat "$work/err")"

# Two steps give what one step gives: later steps keep what earlier ones put.
make --from "$base" -o "$work/step1" --song "$made/song.xm" --icon "$made/icon.ico"
make --from "$work/step1" -o "$work/step2" --skin "$made/skin.jpg" --mask "$made/mask.bmp" \
    --faces "$made"
make --from "$base" -o "$work/onestep" --song "$made/song.xm" --icon "$made/icon.ico" \
    --skin "$made/skin.jpg" --mask "$made/mask.bmp" --faces "$made"
cmp "$work/step2" "$work/onestep" || fail "two steps differ from one"

# The text round-trips byte for byte; a Linux text gets CR LF and a word.
printf 'made \xdb\xb2\xb1\xb0\nline two\n' >"$work/lf.nfo"
make --from "$viewer" -o "$work/text" --nfo "$work/lf.nfo" 2>"$work/err"
grep -q 'converted 2 line end' "$work/err" || fail "no word about the LF conversion"
"$tool" show --raw "$work/text" >"$work/shown"
printf 'made \xdb\xb2\xb1\xb0\r\nline two\r\n' | cmp - "$work/shown" || fail "the text does not round-trip"
[ "$(stat -c %s "$work/text")" = "$(stat -c %s "$viewer")" ] || fail "a new text changed the size"

# A last line without a line end is ended with CR LF, with a word: the
# viewer counts a line at its CR and would show nothing of it.
printf 'ONE LINE ONLY' >"$work/unended.nfo"
make --from "$viewer" -o "$work/unended" --nfo "$work/unended.nfo" 2>"$work/err"
grep -q 'ended the last line with CR LF' "$work/err" || fail "no word about the last line: $(cat "$work/err")"
"$tool" show --raw "$work/unended" | cmp - <(printf 'ONE LINE ONLY\r\n') ||
    fail "the last line was not ended"

# Lines longer than the viewer's 80 columns are cut there: make and render
# say so.
awk 'BEGIN { for (i = 0; i < 300; ++i) printf "x"; printf "\r\n" }' >"$work/wide.nfo"
make --from "$viewer" -o "$work/wide-text" --nfo "$work/wide.nfo" 2>"$work/err"
grep -q 'its longest line has 300 columns; the viewer shows 80' "$work/err" ||
    fail "make: no warning about 300 columns: $(cat "$work/err")"
"$tool" render "$work/wide.nfo" -o "$work/wide-text.png" 2>"$work/err"
grep -q 'its longest line has 300 columns; the viewer shows 80' "$work/err" ||
    fail "render: no warning about 300 columns: $(cat "$work/err")"
awk 'BEGIN { for (i = 0; i < 80; ++i) printf "x"; printf "\r\n" }' >"$work/full.nfo"
make --from "$viewer" -o "$work/full-text" --nfo "$work/full.nfo" 2>"$work/err"
[ ! -s "$work/err" ] || fail "a warning for 80 columns: $(cat "$work/err")"

# A mask that leaves only a few pixels of the window visible is taken with a
# warning (the refusal of one that leaves none is in the table below).
python3 - "$work/tiny-mask.bmp" "$work/white-mask.bmp" <<'PY'
import struct, sys
def mask(path, inside):  # one-bit, bottom-up, 517 x 288; bit set = white = outside
    width, height = 517, 288
    stride = (width + 31) // 32 * 4
    rows = []
    for y in reversed(range(height)):
        row = bytearray(b"\xff" * stride)
        for x in range(width):
            if inside(x, y):
                row[x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
        rows.append(bytes(row))
    pixels = b"".join(rows)
    offset = 14 + 40 + 8
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    open(path, "wb").write(header + info + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + pixels)
mask(sys.argv[1], lambda x, y: 100 <= x < 110 and 100 <= y < 110)
mask(sys.argv[2], lambda x, y: x >= 513)  # black only right of the window
PY
make --from "$viewer" -o "$work/tiny" --mask "$work/tiny-mask.bmp" 2>"$work/err"
grep -q "warning: the mask '$work/tiny-mask.bmp' leaves only 100 pixels of the 513 x 288 window" \
    "$work/err" || fail "no warning about a tiny outline: $(cat "$work/err")"

# A PNG skin brings its outline in its alpha, quietly; render draws on the
# skin make writes from it. One that leaves only a few pixels of the window
# opaque is taken with a warning.
make --from "$viewer" -o "$work/png" --skin "$made/art.png" 2>"$work/err"
[ ! -s "$work/err" ] || fail "make --skin art.png said: $(cat "$work/err")"
"$tool" render "$work/lf.nfo" -o "$work/png.png" --skin "$made/art.png" ||
    fail "render does not take the PNG skin"
convert -size 517x288 xc:none -fill red -draw 'rectangle 100,100 109,109' "$work/tiny.png"
make --from "$viewer" -o "$work/tiny-png" --skin "$work/tiny.png" 2>"$work/err"
grep -q "warning: the outline taken from the alpha of '$work/tiny.png' leaves only 100 pixels" \
    "$work/err" || fail "no warning about a tiny PNG outline: $(cat "$work/err")"

# A skin of another size needs a mask that fits it; one so wide that the
# buttons leave the window is taken with a warning.
make --from "$viewer" -o "$work/wide" --skin "$made/wide.jpg" --mask-from-skin 2>"$work/err"
grep -q "warning: the buttons sit 23 pixels in from the picture's right edge" "$work/err" ||
    fail "no warning about the buttons of a wide skin"
"$tool" render "$work/lf.nfo" -o "$work/wide.png" --skin "$work/wide" 2>/dev/null

# Where a section's bytes lie in an ELF file: prints "offset size".
section_place() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
shoff, = struct.unpack_from("<Q", data, 0x28)
shnum, shstrndx = struct.unpack_from("<HH", data, 0x3C)
def header(i):
    return struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i)
names = header(shstrndx)[4]
for i in range(shnum):
    h = header(i)
    if data[names + h[0]:].split(b"\0", 1)[0] == sys.argv[2].encode():
        print(h[4], h[5])
        sys.exit(0)
sys.exit(1)
PY
}

# The content is one section, which the strip tools keep as it is; a
# stripped viewer takes new content like any other.
read -r at size < <(section_place "$viewer" zavex_content) || fail "no content section"
head -c $((at + size)) "$viewer" | tail -c "$size" >"$work/content"
for strip in "strip" "strip --strip-unneeded" "objcopy --strip-debug" \
    "strip --remove-section=.comment --remove-section=.note"; do
    cp "$viewer" "$work/stripped"
    $strip "$work/stripped"
    [ "$(stat -c %s "$work/stripped")" -le "$(stat -c %s "$viewer")" ] || fail "$strip grew the viewer"
    read -r at size < <(section_place "$work/stripped" zavex_content) ||
        fail "$strip dropped the content section"
    head -c $((at + size)) "$work/stripped" | tail -c "$size" | cmp - "$work/content" ||
        fail "$strip changed the content"
    make --from "$work/stripped" -o "$work/stripped-made" --song "$made/song.xm"
    make --from "$work/stripped-made" -o "$work/stripped-again" --song "$content/song.xm"
    read -r at size < <(section_place "$work/stripped-again" zavex_content)
    head -c $((at + size)) "$work/stripped-again" | tail -c "$size" | cmp - "$work/content" ||
        fail "making a $strip viewer anew does not give back its content"
    make --from "$work/stripped" -o "$work/stripped-same" --song "$content/song.xm"
    cmp "$work/stripped-again" "$work/stripped-same" ||
        fail "another song in between left bytes behind in a $strip viewer"
done

# A viewer of an older make, its content appended behind a trailer (offset
# and size, 32 bits each): make takes the content over into the section.
read -r at size < <(section_place "$base" zavex_content) && fail "the base carries content"
cp "$base" "$work/appended"
cat "$work/content" >>"$work/appended"
python3 -c 'import struct, sys; sys.stdout.buffer.write(b"ZVXAPND1" + struct.pack("<II", int(sys.argv[1]), int(sys.argv[2])))' \
    "$(stat -c %s "$base")" "$(stat -c %s "$work/content")" >>"$work/appended"
make --from "$work/appended" -o "$work/converted" --nfo "$nfo"
cmp "$viewer" "$work/converted" || fail "an appended viewer is not taken over as the built one"

# Inputs for the bad cases.
mkdir "$work/dir" "$work/out" "$work/nofaces" "$work/badfaces"
: >"$work/empty"
head -c 100000 "$viewer" >"$work/cut-viewer"
cp "$(type -P true)" "$work/not-a-viewer"
printf 'plain text\r\n' >"$work/text.nfo"
head -c 50000 /dev/zero | tr '\0' 'A' >"$work/large.nfo"
head -c 30000 /dev/urandom | tr -d '\000\n\r' >"$work/noise.nfo"
cp "$viewer" "$work/viewer"
# The last byte of the trailer's size, and a byte inside the appended bundle.
cp "$work/appended" "$work/bad-trailer"
printf '\x7f' | dd of="$work/bad-trailer" bs=1 seek=$(($(stat -c %s "$work/appended") - 1)) conv=notrunc 2>/dev/null
cp "$work/appended" "$work/bad-bundle"
printf 'X' | dd of="$work/bad-bundle" bs=1 seek="$(stat -c %s "$base")" conv=notrunc 2>/dev/null
# The content section's magic.
cp "$viewer" "$work/bad-section"
read -r at size < <(section_place "$viewer" zavex_content)
printf 'X' | dd of="$work/bad-section" bs=1 seek="$at" conv=notrunc 2>/dev/null
head -c 5000 "$made/skin.jpg" >"$work/cut.jpg"
# The same picture marked progressive (its start-of-frame marker C0 -> C2).
python3 - "$made/skin.jpg" "$work/progressive.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"\xff\xc0")
data[at + 1] = 0xC2
open(sys.argv[2], "wb").write(data)
PY
# Full-length pictures, each ending with its end marker, damaged inside:
# bytes 0xFF in the picture data, and a header segment's length.
python3 - "$made/skin.jpg" "$work" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
scan = data.find(b"\xff\xda")
body = scan + 2 + (data[scan + 2] << 8 | data[scan + 3])
middle = body + (len(data) - body) // 2
ff = bytearray(data)
ff[middle:middle + 8] = b"\xff\xe1\xff\xff\xff\xc4\xff\xff"
open(sys.argv[2] + "/ff-inside.jpg", "wb").write(ff)
dqt = data.find(b"\xff\xdb")
length = bytearray(data)
length[dqt + 2:dqt + 4] = b"\xff\xf0"
open(sys.argv[2] + "/bad-length.jpg", "wb").write(length)
PY
convert -size 517x288 xc:white -type TrueColor -interlace none "$work/white.jpg"
convert -size 517x288 xc:none "$work/clear.png"
convert -size 300x200 xc:red "$work/small.png"
convert -size 517x288 xc:red "$work/skin.gif"
head -c 3000 "$made/art.png" >"$work/cut.png"
# Files beyond each kind's bound, sparse so that they cost nothing.
for f in huge.jpg:17M huge.bmp:17M huge.xm:33M huge.ico:2M huge-viewer:300M; do
    truncate -s "${f#*:}" "$work/${f%%:*}"
done
head -c 1000 "$made/mask.bmp" >"$work/cut.bmp"
head -c 300 "$made/song.xm" >"$work/cut.xm"
head -c 100 "$made/icon.ico" >"$work/cut.ico"
badfaces() { # badfaces FILE-FOR-105: a faces folder whose 105.bmp is FILE
    rm -rf "$work/badfaces" && mkdir "$work/badfaces"
    cp "$made"/1??.bmp "$work/badfaces/"
    cp "$1" "$work/badfaces/105.bmp"
}

expect_error() {
    local rc=0
    "$tool" make "$@" 2>"$work/err" >/dev/null || rc=$?
    [ "$rc" -ne 0 ] || fail "exit code 0 for: $*"
    head -n1 "$work/err" | grep -q '^zavex-nfo make: ' || fail "unclear message for: $*: $(cat "$work/err")"
    [ -z "$(ls -A "$work/out")" ] || fail "output left behind by: $*"
}
out="$work/out/o"
v=(--from "$viewer" -o "$out")
while IFS='|' read -r what setup args pattern; do
    [ -n "$what" ] || continue
    [ -z "$setup" ] || eval "$setup"
    eval "set -- $args"
    expect_error "$@" || fail "$what"
    grep -q -- "$pattern" "$work/err" || fail "$what: the message does not say '$pattern': $(cat "$work/err")"
done <<EOF_CASES
viewer missing||--from "$work/missing" -o "$out" --nfo "$work/text.nfo"|No such file
viewer directory||--from "$work/dir" -o "$out" --nfo "$work/text.nfo"|Is a directory
viewer empty||--from "$work/empty" -o "$out" --nfo "$work/text.nfo"|is not a built viewer
viewer truncated||--from "$work/cut-viewer" -o "$out" --nfo "$work/text.nfo"|is not a built viewer
viewer not a viewer||--from "$work/not-a-viewer" -o "$out" --nfo "$work/text.nfo"|is not a built viewer
viewer a text||--from "$work/text.nfo" -o "$out" --skin "$made/skin.jpg"|is not a built viewer
viewer damaged trailer||--from "$work/bad-trailer" -o "$out" --nfo "$work/text.nfo"|trailer
viewer damaged bundle||--from "$work/bad-bundle" -o "$out" --nfo "$work/text.nfo"|appended content is damaged
viewer damaged section||--from "$work/bad-section" -o "$out" --nfo "$work/text.nfo"|content section is damaged
viewer too large||--from "$work/huge-viewer" -o "$out" --nfo "$work/text.nfo"|too large
nfo missing||${v[*]@Q} --nfo "$work/missing.nfo"|No such file
nfo directory||${v[*]@Q} --nfo "$work/dir"|Is a directory
nfo empty||${v[*]@Q} --nfo "$work/empty"|empty
nfo too large||${v[*]@Q} --nfo "$work/large.nfo"|at most 40935
nfo does not fit||${v[*]@Q} --nfo "$work/noise.nfo"|the record holds at most 10232
skin missing||${v[*]@Q} --skin "$work/missing.jpg"|No such file
skin directory||${v[*]@Q} --skin "$work/dir"|Is a directory
skin empty||${v[*]@Q} --skin "$work/empty"|is empty
skin truncated||${v[*]@Q} --skin "$work/cut.jpg"|cut short
skin wrong format||${v[*]@Q} --skin "$made/mask.bmp"|is neither a JPEG nor a PNG picture
skin GIF||${v[*]@Q} --skin "$work/skin.gif"|is neither a JPEG nor a PNG picture
skin PNG with a mask||${v[*]@Q} --skin "$made/art.png" --mask "$made/mask.bmp"|is a PNG skin, whose alpha is the window's outline: --mask cannot
skin PNG with the mask from the skin||${v[*]@Q} --skin "$made/art.png" --mask-from-skin|--mask-from-skin cannot be used with it
skin PNG transparent all over||${v[*]@Q} --skin "$work/clear.png"|the outline taken from the alpha of .* leaves no pixel of the 513 x 288 window visible
skin PNG smaller than the window||${v[*]@Q} --skin "$work/small.png"|300 x 200 pixels; the skin must be at least as large as the window, 513 x 288
skin PNG truncated||${v[*]@Q} --skin "$work/cut.png"|does not decode
skin progressive||${v[*]@Q} --skin "$work/progressive.jpg"|not a baseline JPEG
skin 0xFF in its picture data||${v[*]@Q} --skin "$work/ff-inside.jpg"|is damaged: the JPEG decoder reports
skin damaged header length||${v[*]@Q} --skin "$work/bad-length.jpg"|is damaged\\|does not decode
skin outline of nothing||${v[*]@Q} --skin "$work/white.jpg" --mask-from-skin|the outline taken from .* leaves no pixel of the 513 x 288 window visible
mask of nothing in the window||${v[*]@Q} --mask "$work/white-mask.bmp"|leaves no pixel of the 513 x 288 window visible
skin smaller than the window||${v[*]@Q} --skin "$made/small.jpg"|at least as large as the window, 513 x 288
skin too large||${v[*]@Q} --skin "$work/huge.jpg"|too large
skin of another size than the mask||${v[*]@Q} --skin "$made/wide.jpg"|give --mask or --mask-from-skin
mask missing||${v[*]@Q} --mask "$work/missing.bmp"|No such file
mask directory||${v[*]@Q} --mask "$work/dir"|Is a directory
mask empty||${v[*]@Q} --mask "$work/empty"|is empty
mask truncated||${v[*]@Q} --mask "$work/cut.bmp"|cut short
mask wrong format||${v[*]@Q} --mask "$made/skin.jpg"|is not a BMP picture
mask not one bit||${v[*]@Q} --mask "$made/105.bmp"|4 bits per pixel; the mask must be a one-bit BMP
mask of another size||${v[*]@Q} --skin "$made/wide.jpg" --mask "$made/mask.bmp"|the mask must have the skin's size, 600 x 300
mask too large||${v[*]@Q} --mask "$work/huge.bmp"|too large
mask without a skin||--from "$base" -o "$out" --mask-from-skin|carries no skin
song missing||${v[*]@Q} --song "$work/missing.xm"|No such file
song directory||${v[*]@Q} --song "$work/dir"|Is a directory
song empty||${v[*]@Q} --song "$work/empty"|is empty
song truncated in its header||${v[*]@Q} --song "$work/cut.xm"|cut short inside its song header
song wrong format||${v[*]@Q} --song "$work/text.nfo"|no module format\\|no XM song
song too large||${v[*]@Q} --song "$work/huge.xm"|too large
faces missing||${v[*]@Q} --faces "$work/missing"|is not a directory
faces a file||${v[*]@Q} --faces "$made/105.bmp"|is not a directory
faces none inside||${v[*]@Q} --faces "$work/nofaces"|105.bmp
face empty|badfaces "$work/empty"|${v[*]@Q} --faces "$work/badfaces"|is empty
face truncated|badfaces "$work/cut.bmp"|${v[*]@Q} --faces "$work/badfaces"|cut short
face wrong format|badfaces "$made/skin.jpg"|${v[*]@Q} --faces "$work/badfaces"|is not a BMP picture
face wrong size|badfaces "$made/bigface.bmp"|${v[*]@Q} --faces "$work/badfaces"|a button face is 13 x 13
face too large|badfaces "$work/huge.ico"|${v[*]@Q} --faces "$work/badfaces"|too large
icon missing||${v[*]@Q} --icon "$work/missing.ico"|No such file
icon directory||${v[*]@Q} --icon "$work/dir"|Is a directory
icon empty||${v[*]@Q} --icon "$work/empty"|is empty
icon truncated||${v[*]@Q} --icon "$work/cut.ico"|cut short
icon wrong format||${v[*]@Q} --icon "$made/mask.bmp"|is not an icon
icon too large||${v[*]@Q} --icon "$work/huge.ico"|too large
out is the viewer||--from "$work/viewer" -o "$work/viewer" --nfo "$work/text.nfo"|is the input
out is the text||--from "$work/viewer" -o "$work/text.nfo" --nfo "$work/text.nfo"|is the input
out is a face||--from "$work/viewer" -o "$work/badfaces/106.bmp" --faces "$work/badfaces"|is the input
no viewer||-o "$out" --nfo "$work/text.nfo"|--from
no output||--from "$viewer" --nfo "$work/text.nfo"|-o OUT
nothing to change||--from "$viewer" -o "$out"|nothing to change
two masks||${v[*]@Q} --mask "$made/mask.bmp" --mask-from-skin|cannot be used together
EOF_CASES
# render takes a skin only when make would take it: one check for both.
for skin in "$made/small.jpg" "$work/progressive.jpg" "$work/ff-inside.jpg"; do
    rc=0
    "$tool" render "$work/text.nfo" -o "$out.png" --skin "$skin" 2>"$work/err" || rc=$?
    [ "$rc" = 1 ] || fail "render took the skin $skin: exit $rc"
    "$tool" make "${v[@]}" --skin "$skin" 2>"$work/make-err" || true
    cmp -s <(sed 's/^zavex-nfo render: //' "$work/err") <(sed 's/^zavex-nfo make: //' "$work/make-err") ||
        fail "render and make say different things of $skin: $(cat "$work/err" "$work/make-err")"
    [ -z "$(ls -A "$work/out")" ] || fail "output left behind by render --skin $skin"
done
cmp -s "$viewer" "$work/viewer" || fail "a refused command changed its input viewer"
grep -q 'plain text' "$work/text.nfo" || fail "a refused command changed its input text"
cmp -s "$made/106.bmp" "$work/badfaces/106.bmp" || fail "a refused command changed a face"
echo ok
