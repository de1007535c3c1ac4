#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The song the viewer carries, as built: the pass length the score promises is
# the one the player measures (for the song and for a score full of position
# effects), one pass renders without clipping at -20 to -10 dBFS RMS with no
# silent stretch, every channel is heard on its own, compiling again gives the
# same bytes, and the packed archive extracts to them.
#
# song_content_test.sh ZAVEX_SONG ZAVEX_XM ZAVEX_IMP SCORE SONG.xm SONG.imp TIMING.score
set -eu
song_tool=$1 xm_tool=$2 imp_tool=$3 score=$4 song=$5 archive=$6 timing=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Lengths agree to the millisecond (both print three decimals).
for s in "$score" "$timing"; do
    "$song_tool" compile "$s" -o "$work/len.xm"
    promised=$("$song_tool" length "$s")
    measured=$("$xm_tool" info --length "$work/len.xm")
    [ "$promised" = "$measured" ] || fail "$s: the score says $promised s, the player $measured s"
done
seconds=$("$song_tool" length "$score")
awk -v s="$seconds" 'BEGIN { exit !(s >= 60 && s <= 120) }' || fail "one pass lasts $seconds s"

# Built the same way twice, and the archive holds exactly the song.
"$song_tool" compile "$score" -o "$work/again.xm"
cmp -s "$work/again.xm" "$song" || fail "compiling the score again gives other bytes"
"$imp_tool" x "$archive" -o "$work/extracted.xm" >/dev/null
cmp -s "$work/extracted.xm" "$song" || fail "the packed song does not extract to the song"

# sox prints the overall figures in the first column.
stat() { sox "$1" -n stats 2>&1 | awk -v key="$2" 'index($0, key) == 1 { print $(NF - 2) }'; }

"$xm_tool" render "$song" -o "$work/pass.wav" --seconds "$seconds" >/dev/null 2>&1
peak=$(sox "$work/pass.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { a = $3 } /Minimum amplitude/ { b = -$3 } END { print (a > b ? a : b) }')
awk -v p="$peak" 'BEGIN { exit !(p < 0.9999) }' || fail "the render clips (peak $peak)"
rms=$(stat "$work/pass.wav" "RMS lev dB")
awk -v r="$rms" 'BEGIN { exit !(r >= -20 && r <= -10) }' || fail "RMS level $rms dBFS"
echo "one pass: $seconds s, peak $peak, RMS $rms dBFS"

# No stretch of four seconds is near silence.
start=0
while awk -v t="$start" -v s="$seconds" 'BEGIN { exit !(t + 4 <= s) }'; do
    level=$(sox "$work/pass.wav" -n trim "$start" 4 stats 2>&1 |
        awk 'index($0, "RMS lev dB") == 1 { print $(NF - 2) }')
    awk -v r="$level" 'BEGIN { exit !(r > -40) }' || fail "$start s to $((start + 4)) s: $level dBFS"
    start=$((start + 4))
done

# Every channel alone, with the others' timing kept.
channels=$(awk '$1 == "channels" { print $2; exit }' "$score")
c=1
while [ "$c" -le "$channels" ]; do
    "$song_tool" compile "$score" -o "$work/solo.xm" --solo "$c"
    "$xm_tool" render "$work/solo.xm" -o "$work/solo.wav" --seconds "$seconds" >/dev/null 2>&1
    level=$(stat "$work/solo.wav" "RMS lev dB")
    awk -v r="$level" 'BEGIN { exit !(r > -60) }' || fail "channel $c is not heard ($level dBFS)"
    echo "channel $c alone: RMS $level dBFS"
    c=$((c + 1))
done
