#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The viewer's music from the outside, on a private X server (Xvfb) with SDL's
# disk audio driver standing in for the sound card.
#
# usage: viewer_music_e2e.sh CASE VIEWER ZAVEX-IMP ZAVEX-XM SCRIPTS-DIR
# CASE: plays     what the viewer plays equals the offline render of the song
#                 it carries (read back from its own executable, or the song
#                 MUSIC_SONG names)
#       no-song   a viewer without its song opens, scrolls and plays silence
#       no-device with no sound device the viewer opens and scrolls, silently
set -euo pipefail

case=$1
viewer=$2
imp_tool=$3
xm_tool=$4
scripts=$5
title="Zavex Nfo Viewer"

source "$(dirname "$0")/x_session.sh"

# Waits up to 20 s for the viewer's window; prints its id.
wait_window() {
    local id
    for _ in $(seq 400); do
        for id in $(xwininfo -root -children 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}'); do
            if xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
                echo "$id"
                return
            fi
        done
        kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended early: $(cat "$work/err")"
        sleep 0.05
    done
    fail "no viewer window appeared"
}

# Two captures half a second apart differ while the text scrolls.
expect_scrolling() {
    import -window "$1" "$work/a.png"
    sleep 0.5
    import -window "$1" "$work/b.png"
    local d
    d=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
    [ "${d%% *}" != 0 ] || fail "the text does not move"
}

# Closes the window with Escape and expects the viewer to end (code 1) within
# 10 s, having said nothing.
close_viewer() {
    closing_input windowfocus "$1" key Escape
    local rc=0
    for _ in $(seq 200); do
        kill -0 "$viewer_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$viewer_pid" 2>/dev/null && fail "the viewer is still running after Escape"
    wait "$viewer_pid" || rc=$?
    viewer_pid=""
    [ "$rc" -eq 1 ] || fail "exit code $rc"
    [ ! -s "$work/err" ] || fail "the viewer wrote to stderr: $(cat "$work/err")"
}

# Runs the viewer for some seconds of sound on the given audio driver.
run_viewer() {
    local driver=$1 seconds=$2
    start_x
    SDL_AUDIODRIVER=$driver SDL_DISKAUDIOFILE="$work/played.raw" "$viewer" \
        >"$work/out" 2>"$work/err" &
    viewer_pid=$!
    id=$(wait_window)
    expect_scrolling "$id"
    if [ "$driver" = disk ]; then
        # The ring's silent first lap (some 2 s), then SECONDS of the song.
        wait_played "$work/played.raw" "$((seconds + 2))"
    else
        sleep "$seconds"
    fi
    close_viewer "$id"
}

case $case in
plays)
    # MUSIC_SONG names the song the viewer should play; without it, the song
    # is read back from the viewer's own file.
    if [ -n "${MUSIC_SONG:-}" ]; then
        cp "$MUSIC_SONG" "$work/song.xm"
    else
        python3 "$scripts/embedded_song.py" "$viewer" "$imp_tool" "$work/song.xm" ||
            fail "no song in the viewer"
    fi
    run_viewer disk 4
    "$xm_tool" render "$work/song.xm" -o "$work/render.wav" --rate 44100 --seconds 30 \
        >/dev/null 2>&1 || fail "the song does not render"
    python3 "$scripts/compare_audio.py" "$work/played.raw" "$work/render.wav" 1 ||
        fail "what was played is not the render"
    ;;
no-song)
    run_viewer disk 3
    [ -s "$work/played.raw" ] || fail "the device played nothing at all"
    ! tr -d '\0' <"$work/played.raw" | grep -q . || fail "a viewer without a song made sound"
    ;;
no-device)
    run_viewer no-such-driver 1
    ;;
*)
    fail "unknown case"
    ;;
esac
