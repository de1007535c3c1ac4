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
case=viewer-bench
# A scratch folder and an X server of our own, taken down however we end.
source "$(dirname "$0")/../../tests/e2e/x_session.sh"
start_x
echo "== scrolling, no sound device (goals: below 60 ms beyond the pause, at most 2%, below 25 MiB)"
SDL_AUDIODRIVER=none "$bench" --seconds "$seconds" "$viewer"
echo "== scrolling and playing (goal: at most 3.5%)"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$bench" --seconds "$seconds" "$viewer"
