#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory (maximum resident set size, from /usr/bin/time -v) of the
# viewer under Xvfb for texts of growing length: the text it carries, the
# longest text its record holds (20467 empty lines, patched in and given on
# the command line), 5000 lines of art, and the longest text it takes from a
# file (65536 lines). Each viewer runs silently for SECONDS and is then asked
# to close.
#
# usage: bench/viewer/text_memory.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: text_memory.sh BUILD_DIR [SECONDS]}
seconds=${2:-3}
viewer=$build/app/zavex-nfo-viewer
tool=$build/tools/nfo/zavex-nfo
for f in "$viewer" "$tool" /usr/bin/time; do
    [ -x "$f" ] || { echo "text_memory.sh: $f is missing" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=none

awk 'BEGIN { for (i = 0; i < 20467; ++i) printf "\r\n"; printf "x" }' >"$work/record-full.nfo"
awk 'BEGIN { for (i = 0; i < 5000; ++i)
               printf "%5d \xdb\xb2\xb1\xb0 a line of art and text to fill the columns a bit \xb0\xb1\xb2\xdb\r\n", i }' \
    >"$work/5000.nfo"
awk 'BEGIN { for (i = 0; i < 65536; ++i) printf "%d\r\n", i }' >"$work/65536.nfo"
"$tool" patch "$viewer" "$work/record-full.nfo" -o "$work/viewer-full" 2>/dev/null

measure() {
    local label=$1
    shift
    /usr/bin/time -v "$@" 2>"$work/time" >/dev/null &
    local pid=$!
    sleep "$seconds"
    # The time process's child is the viewer; a termination request closes it.
    pkill -TERM -P "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    printf '%-44s %8s KiB\n' "$label" "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")"
}
measure "the carried text (105 lines)" "$viewer"
measure "the record's longest text, patched in" "$work/viewer-full"
measure "the same from the command line" "$viewer" "$work/record-full.nfo"
measure "5000 lines from the command line" "$viewer" "$work/5000.nfo"
measure "65536 lines from the command line" "$viewer" "$work/65536.nfo"
