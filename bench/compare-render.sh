#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Render speed against two other XM players: the processor time (user +
# system) to render one whole pass of each song to a 16-bit stereo WAV file
# at 44100 Hz, ours divided by `xmp -i linear` and by openmpt123 with linear
# interpolation and no dither. Below 1 we are faster.
#
#   bench/compare-render.sh [BUILD_DIR]        (TURNS=5 by default)
# (bench/compare runs it with the other comparisons.)
#
# The three players take turns, song by song, in each of TURNS rounds, and a
# ratio is the median of the ratios of the rounds, so that load from
# elsewhere on the machine falls on all three alike. The WAV files go to a
# memory file system when there is one (/dev/shm): the disk's writeback is not
# what is measured. Songs: the XM files of Debian's fb-music-high and
# powermanga-data (scripts/deps --compare installs them and the peers).
#
# Output, for bench/compare: one line per ratio, tab-separated:
#   WORK  ITEM  RATIO  GOAL
# and progress on standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
turns=${TURNS:-5}
ours=$build/tools/xm/zavex-xm
[ -x "$ours" ] || { echo "compare-render.sh: $ours is not built" >&2; exit 2; }
for peer in xmp openmpt123; do
    command -v "$peer" >/dev/null ||
        { echo "compare-render.sh: $peer is missing (scripts/deps --compare)" >&2; exit 2; }
done
songs=()
for f in /usr/share/games/frozen-bubble/snd/*.xm /usr/share/games/powermanga/sounds/*.zik; do
    [ -f "$f" ] && songs+=("$f")
done
[ ${#songs[@]} -gt 0 ] ||
    { echo "compare-render.sh: no songs (scripts/deps --compare installs them)" >&2; exit 2; }

scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch/compare-render.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Processor seconds (user + system) of one command, to the millisecond: bash's
# `times` in a subshell reports only that subshell's children.
cpu() {
    (
        "$@" >/dev/null 2>&1 || { echo "compare-render.sh: failed: $*" >&2; exit 1; }
        times
    ) | awk 'NR == 2 {
        split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "%.3f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

render_ours() { cpu "$ours" render "$1" -o "$work/ours.wav" --rate 44100; }
render_xmp() { cpu xmp --norc -q -i linear -f 44100 -o "$work/xmp.wav" "$1"; }
render_openmpt() {
    cpu openmpt123 --quiet --batch --no-float --filter 2 --dither 0 --samplerate 44100 \
        --force -o "$work/openmpt.wav" "$1"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for ((turn = 1; turn <= turns; turn++)); do
    echo "compare-render.sh: turn $turn of $turns" >&2
    for i in "${!songs[@]}"; do
        song=${songs[$i]}
        a=$(render_ours "$song")
        b=$(render_xmp "$song")
        c=$(render_openmpt "$song")
        awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/xmp.$i"
        awk -v a="$a" -v c="$c" 'BEGIN { printf "%.4f\n", a / c }' >>"$work/openmpt.$i"
        printf '%s\n' "$a" >>"$work/ours.$i"
        printf '%s\n' "$b" >>"$work/xmp-cpu.$i"
        printf '%s\n' "$c" >>"$work/openmpt-cpu.$i"
    done
done

for i in "${!songs[@]}"; do
    name=$(basename "${songs[$i]}")
    printf 'compare-render.sh: %s: CPU ours %s s, xmp %s s, openmpt123 %s s (medians)\n' "$name" \
        "$(median <"$work/ours.$i")" "$(median <"$work/xmp-cpu.$i")" \
        "$(median <"$work/openmpt-cpu.$i")" >&2
done
for i in "${!songs[@]}"; do
    printf 'render CPU vs xmp -i linear\t%s\t%.2f\t<=0.50\n' "$(basename "${songs[$i]}")" \
        "$(median <"$work/xmp.$i")"
done
for i in "${!songs[@]}"; do
    printf 'render CPU vs openmpt123 linear\t%s\t%.2f\t<=0.40\n' "$(basename "${songs[$i]}")" \
        "$(median <"$work/openmpt.$i")"
done
