#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# zavex-nfo from the outside: packing, showing and patching a built viewer
# back and forth, line-end conversion and warnings, and a table of bad inputs
# that must each fail with a message and leave no output behind.
# usage: nfo_tool_test.sh NFO-TOOL VIEWER
set -euo pipefail
tool=$1
viewer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$tool" --version | grep -q '^zavex-nfo ' || fail "--version"
"$tool" --help | grep -q '^Usage: zavex-nfo' || fail "--help"
for command in pack show patch render; do
    "$tool" "$command" --help | grep -q "zavex-nfo $command" || fail "$command --help"
done

printf 'hello \xdb\xb2\xb1\xb0\r\nsecond line\r\n' >"$work/small.nfo"
"$tool" pack "$work/small.nfo" -o "$work/small.rec"
[ "$(stat -c %s "$work/small.rec")" = 10244 ] || fail "the record is not 10244 bytes"

# Another text, no text, the same text again: the last copy equals the first.
cp "$viewer" "$work/viewer"
"$tool" patch "$work/viewer" "$work/small.nfo" -o "$work/one"
"$tool" patch "$work/one" --empty -o "$work/two"
"$tool" patch "$work/two" "$work/small.nfo" -o "$work/three"
cmp -s "$viewer" "$work/viewer" || fail "patch changed its input viewer"
cmp -s "$viewer" "$work/one" && fail "patching did not change the viewer"
cmp -s "$work/one" "$work/two" && fail "--empty did not change the record"
cmp -s "$work/one" "$work/three" || fail "patching back did not restore the same bytes"
[ -x "$work/one" ] || fail "the patched copy is not executable"
chmod 0644 "$work/viewer"
"$tool" patch "$work/viewer" "$work/small.nfo" -o "$work/four"
[ -x "$work/four" ] || fail "a copy of a non-executable viewer is not executable"
# Only the record changes.
[ "$(cmp -l "$viewer" "$work/one" | wc -l)" -le 10244 ] || fail "bytes outside the record changed"

# show round-trips what patch stored, byte for byte; without --raw it is UTF-8.
"$tool" show --raw "$work/one" >"$work/shown"
cmp -s "$work/small.nfo" "$work/shown" || fail "show --raw does not give back the patched text"
[ "$(printf 'hello \xe2\x96\x88\xe2\x96\x93\xe2\x96\x92\xe2\x96\x91\nsecond line\n')" = \
    "$("$tool" show "$work/one")" ] || fail "show does not convert code page 437 to UTF-8"
"$tool" show --raw "$viewer" >"$work/carried"
head -c 3 "$work/carried" | od -An -tx1 | grep -q 'b0 b1 b2' || fail "show --raw of the built viewer"

# Lone LFs become CR LF, and the tools say so; UTF-8 and tabs are warned about.
printf 'one\ntwo\r\nthree\n' >"$work/lf.nfo"
"$tool" patch "$viewer" "$work/lf.nfo" -o "$work/lf" 2>"$work/err"
grep -q 'converted 2 line end' "$work/err" || fail "no word about the LF conversion"
[ "$("$tool" show --raw "$work/lf" | od -An -c | tr -s ' ')" = \
    "$(printf 'one\r\ntwo\r\nthree\r\n' | od -An -c | tr -s ' ')" ] || fail "LF not converted"
# A last line without a line end gets CR LF, with a word.
printf 'one\ntwo' >"$work/unended.nfo"
"$tool" patch "$viewer" "$work/unended.nfo" -o "$work/unended" 2>"$work/err"
grep -q 'ended the last line with CR LF' "$work/err" || fail "no word about the last line"
"$tool" show --raw "$work/unended" | cmp -s - <(printf 'one\r\ntwo\r\n') ||
    fail "the last line was not ended"
printf '\xe2\x94\x80\xe2\x94\x80 caf\xc3\xa9\r\n\tx\r\n' >"$work/utf8.nfo"
"$tool" patch "$viewer" "$work/utf8.nfo" -o "$work/utf8" 2>"$work/err"
grep -q 'warning: the text reads as UTF-8' "$work/err" || fail "no warning about UTF-8"
grep -q 'warning: 1 tab(s), the first on line 2' "$work/err" || fail "no warning about tabs"
"$tool" patch "$viewer" "$work/small.nfo" -o "$work/quiet" 2>"$work/err"
[ ! -s "$work/err" ] || fail "warnings for a clean text: $(cat "$work/err")"

# A text that does not fit names both sizes.
head -c 30000 /dev/urandom | tr -d '\000\n\r' >"$work/noise.nfo"
rc=0
"$tool" patch "$viewer" "$work/noise.nfo" -o "$work/x" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "a text that does not fit: exit $rc"
grep -Eq 'compresses to [0-9]+ bytes; the record holds at most 10232' "$work/err" ||
    fail "the size message: $(cat "$work/err")"

# Bad inputs: each fails with a one-line reason naming the tool, a non-zero
# exit and nothing in the output directory (no partial or temporary file).
mkdir "$work/dir" "$work/out"
: >"$work/empty"
head -c 100000 "$viewer" >"$work/cut-viewer"
head -c 50000 /dev/zero | tr '\0' 'A' >"$work/large.nfo"
printf 'plain text\r\n' >"$work/text.nfo"
head -c $((17 * 1024 * 1024)) /dev/zero | tr '\0' 'A' >"$work/huge.nfo"
awk 'BEGIN { for (i = 0; i < 70000; ++i) printf "\r\n" }' >"$work/long.nfo"
# A skin picture cut short, and an ELF file that is no viewer.
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00' >"$work/cut.jpg"
cp "$(type -P true)" "$work/not-a-viewer"
expect_error() {
    local rc=0
    "$tool" "$@" 2>"$work/err" >/dev/null || rc=$?
    [ "$rc" -ne 0 ] || fail "exit code 0 for: $*"
    head -n1 "$work/err" | grep -q '^zavex-nfo[ :]' || fail "unclear message for: $*"
    [ -z "$(ls -A "$work/out")" ] || fail "output left behind by: $*"
}
out="$work/out/o"
while IFS='|' read -r what args; do
    eval "set -- $args"
    expect_error "$@" || fail "$what"
done <<EOF_CASES
pack missing|pack "$work/missing.nfo" -o "$out"
pack directory|pack "$work/dir" -o "$out"
pack empty|pack "$work/empty" -o "$out"
pack zero byte|pack "$work/cut-viewer" -o "$out"
pack too large|pack "$work/large.nfo" -o "$out"
pack out is input|pack "$work/text.nfo" -o "$work/text.nfo"
show missing|show "$work/missing"
show directory|show "$work/dir"
show empty|show "$work/empty"
show truncated|show "$work/cut-viewer"
show not a viewer|show "$work/text.nfo"
show no text|show "$work/two"
patch missing viewer|patch "$work/missing" "$work/text.nfo" -o "$out"
patch directory viewer|patch "$work/dir" "$work/text.nfo" -o "$out"
patch empty viewer|patch "$work/empty" "$work/text.nfo" -o "$out"
patch truncated viewer|patch "$work/cut-viewer" "$work/text.nfo" -o "$out"
patch not a viewer|patch "$work/text.nfo" "$work/text.nfo" -o "$out"
patch missing text|patch "$viewer" "$work/missing.nfo" -o "$out"
patch directory text|patch "$viewer" "$work/dir" -o "$out"
patch empty text|patch "$viewer" "$work/empty" -o "$out"
patch too large text|patch "$viewer" "$work/large.nfo" -o "$out"
patch text does not fit|patch "$viewer" "$work/noise.nfo" -o "$out"
patch out is the viewer|patch "$work/one" "$work/text.nfo" -o "$work/one"
patch out is the text|patch "$viewer" "$work/text.nfo" -o "$work/text.nfo"
patch no output|patch "$viewer" "$work/text.nfo"
render missing|render "$work/missing.nfo" -o "$out"
render directory|render "$work/dir" -o "$out"
render empty|render "$work/empty" -o "$out"
render zero byte|render "$work/cut-viewer" -o "$out"
render too large|render "$work/huge.nfo" -o "$out"
render too many lines|render "$work/long.nfo" -o "$out"
render missing skin|render "$work/text.nfo" -o "$out" --skin "$work/missing.jpg"
render directory skin|render "$work/text.nfo" -o "$out" --skin "$work/dir"
render empty skin|render "$work/text.nfo" -o "$out" --skin "$work/empty"
render truncated skin|render "$work/text.nfo" -o "$out" --skin "$work/cut.jpg"
render wrong format skin|render "$work/text.nfo" -o "$out" --skin "$work/text.nfo"
render truncated viewer skin|render "$work/text.nfo" -o "$out" --skin "$work/cut-viewer"
render non-viewer skin|render "$work/text.nfo" -o "$out" --skin "$work/not-a-viewer"
render out is the text|render "$work/text.nfo" -o "$work/text.nfo"
render out is the skin|render "$work/text.nfo" -o "$work/one" --skin "$work/one"
render no output|render "$work/text.nfo"
render size and height|render "$work/text.nfo" -o "$out" --size 64 --height 1000
render size too small|render "$work/text.nfo" -o "$out" --size 4
render no lines|render "$work/text.nfo" -o "$out" --lines 0
unknown command|frobnicate
no arguments|pack
EOF_CASES
cmp -s "$work/one" "$work/three" || fail "a refused patch changed its input"
grep -q 'plain text' "$work/text.nfo" || fail "a refused command changed its input text"
echo ok
