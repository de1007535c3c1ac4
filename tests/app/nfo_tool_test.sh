#!/usr/bin/env bash
# zavex-nfo from the outside: packing, patching a built viewer back and forth,
# and the one-line errors.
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

printf 'hello \xdb\xb2\xb1\xb0\r\nsecond line\r\n' >"$work/small.nfo"
"$tool" pack "$work/small.nfo" -o "$work/small.rec"
[ "$(stat -c %s "$work/small.rec")" = 10244 ] || fail "the record is not 10244 bytes"

# Another text, no text, the same text again: the last copy equals the first.
"$tool" patch "$viewer" "$work/small.nfo" -o "$work/one"
"$tool" patch "$work/one" --empty -o "$work/two"
"$tool" patch "$work/two" "$work/small.nfo" -o "$work/three"
cmp -s "$viewer" "$work/one" && fail "patching did not change the viewer"
cmp -s "$work/one" "$work/two" && fail "--empty did not change the record"
cmp -s "$work/one" "$work/three" || fail "patching back did not restore the same bytes"
[ -x "$work/one" ] || fail "the patched copy is not executable"
# Only the record changes.
[ "$(cmp -l "$viewer" "$work/one" | wc -l)" -le 10244 ] || fail "bytes outside the record changed"

# Errors: a clear line on stderr and a non-zero exit.
expect_error() {
    local rc=0
    "$tool" "$@" 2>"$work/err" >/dev/null || rc=$?
    [ "$rc" -ne 0 ] || fail "exit code 0 for: $*"
    [ "$(wc -l <"$work/err")" -ge 1 ] || fail "no message for: $*"
    head -n1 "$work/err" | grep -q '^zavex-nfo[ :]' || fail "unclear message for: $*"
}
expect_error pack "$work/missing.nfo" -o "$work/x"
expect_error patch "$work/small.nfo" --empty -o "$work/x" # no record in a text file
printf 'a\0b\r\n' >"$work/zero.nfo"
expect_error pack "$work/zero.nfo" -o "$work/x"
expect_error frobnicate
expect_error pack
echo ok
