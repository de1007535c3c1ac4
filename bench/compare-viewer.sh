#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The viewer's own figures for bench/compare, which has no peer for them:
# the time from exec to the window mapped beyond the designed 700 ms pause
# (ms), and the share of one core it takes while it scrolls and plays (%),
# each the median of TURNS runs (default 5) under a private Xvfb, the sound
# going to SDL's disk driver, which paces itself like a sound card.
#
# usage: bench/compare-viewer.sh [BUILD_DIR]   (a build with -DZAVEX_BENCH=ON)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
turns=${TURNS:-5}
seconds=${VIEWER_SECONDS:-10}
bench=$build/bench/viewer/viewer_bench
viewer=$build/app/zavex-nfo-viewer
for f in "$bench" "$viewer"; do
    if [ ! -x "$f" ]; then
        echo "compare-viewer.sh: $f not found; configure with -DZAVEX_BENCH=ON and build" >&2
        exit 2
    fi
done
command -v Xvfb >/dev/null || { echo "compare-viewer.sh: Xvfb is not installed" >&2; exit 2; }
case=compare-viewer
# A scratch folder and an X server of our own, taken down however we end.
source "$root/tests/e2e/x_session.sh"
start_x

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
for ((t = 0; t < turns; t++)); do
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$bench" --seconds "$seconds" "$viewer" \
        >"$work/run" 2>&1 || { cat "$work/run" >&2; exit 1; }
    sed -n 's/.*(\([0-9.]*\) ms beyond.*/\1/p' "$work/run" >>"$work/start"
    sed -n 's/^CPU over .*: \([0-9.]*\)% of one core.*/\1/p' "$work/run" >>"$work/cpu"
done
printf '%s\t%s\t%s\t%s\n' "viewer start beyond 700 ms pause, ms" "built-in content" \
    "$(median <"$work/start")" "<=20"
printf '%s\t%s\t%s\t%s\n' "viewer CPU scrolling and playing, %" "built-in content" \
    "$(median <"$work/cpu")" "<=1.5"
