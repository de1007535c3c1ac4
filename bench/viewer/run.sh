#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts Xvfb and measures the viewer twice: scrolling silently (no sound
# device) and scrolling while it plays (SDL's disk driver, which paces
# itself like a sound card, writing to /dev/null).
#
# usage: bench/viewer/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
bench=$build/bench/viewer/viewer_bench
viewer=$build/app/zavex-nfo-viewer
for f in "$bench" "$viewer"; do
    [ -x "$f" ] || { echo "run.sh: $f is not built" >&2; exit 1; }
done
work=$(mktemp -d)
# -displayfd picks a free display number; -noreset keeps the server from
# resetting (and refusing connections) whenever its last client leaves.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
display=$(head -n1 "$work/display" 2>/dev/null || true)
[ -n "$display" ] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
for _ in $(seq 200); do
    DISPLAY=":$display" xwininfo -root >/dev/null 2>&1 && break
    sleep 0.05
done
export DISPLAY=":$display"
echo "== scrolling, no sound device (goals: below 60 ms beyond the pause, at most 2%, below 25 MiB)"
SDL_AUDIODRIVER=none "$bench" --seconds "$seconds" "$viewer"
echo "== scrolling and playing (goal: at most 3.5%)"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$bench" --seconds "$seconds" "$viewer"
