#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows viewer under Wine on a private X server, checked from the
# outside as a person would see and hear it.
#
# Usage: viewer_under_wine.sh CASE WINE VIEWER.exe CONTENT-DIR HOST-BUILD
#                              [ZAVEX-NFO.exe MADE-DIR]
#   CONTENT-DIR  the content the viewer was built from (mask.bmp, faceN.dib)
#   HOST-BUILD   the native build tree: its zavex-imp, zavex-xm and
#                zavex-skingen, and the screen checkers of its end-to-end tests
#   MADE-DIR     (made) the sources of the tests' own content: skin.recipe,
#                text.nfo
# CASE:
#   window  the window "Zavex Nfo Viewer" appears with the dialog's client
#           size, cut to its mask (the desktop, a magenta root here, shows
#           wherever the mask is white), scrolls, holds still after Pause and
#           moves again after a second Pause; the skin buttons light up under
#           the mouse, "mini" minimizes, the restored window still scrolls,
#           and Escape ends it with exit code 1
#   sound   with Wine's ALSA driver writing to a file, what the viewer plays
#           after the ring's first silent lap equals the offline render of
#           the song it carries; the "exit" button ends it with exit code 1
#   made    zavex-nfo.exe make writes a viewer from VIEWER.exe with other
#           text, skin, mask and button faces; that viewer shows them: held
#           frames are the designed ones of the new skin and text, its outline
#           is the new mask's, its buttons wear the new faces
set -euo pipefail
case=$1
wine=$2
viewer=$3
content=$4
host=$5
title="Zavex Nfo Viewer"
source "$(dirname "$0")/../e2e/x_session.sh"
FACE_CHECK=$host/tests/e2e/viewer_face_check
FACES=$content
shape_check=$host/tests/e2e/viewer_shape_check
frame_check=$host/tests/e2e/viewer_frame_check
[ -x "$FACE_CHECK" ] && [ -x "$shape_check" ] && [ -x "$frame_check" ] ||
    fail "$host has no screen checkers (configure it with ZAVEX_TESTS=ON and build viewer_face_check, viewer_shape_check and viewer_frame_check)"

# Waits up to 30 s for the viewer's window to show and sets id, X and Y (Wine
# may make a new X window for it when it is shown again); false when the
# viewer ends first.
window_shows() {
    id=""
    for _ in $(seq 600); do
        for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}'); do
            xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && break 2
        done
        id=""
        kill -0 "$viewer_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    [ -n "$id" ] || fail "no window \"$title\" within 30 s"
    local geometry
    geometry=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$geometry" = "513x288" ] || fail "window is $geometry, not 513x288"
    X=$(xwininfo -id "$id" | awk '/Absolute upper-left X:/ {print $4}')
    Y=$(xwininfo -id "$id" | awk '/Absolute upper-left Y:/ {print $4}')
}

# The same, failing with the viewer's exit code when it ends first.
find_window() {
    window_shows && return
    local status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
    fail "the viewer ended (exit code $status) before its window showed"
}

# Wine's desktop process lives on the X server of the test that started it
# and ends when that server goes: a viewer started while the previous test's
# one is still on its way out would be taken down with it. Waits up to 10 s
# for those of this prefix on other servers to end.
wait_for_old_desktops() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    local pid environment old
    for _ in $(seq 200); do
        old=""
        for pid in $(pgrep -f 'explorer.exe /desktop' || true); do
            environment=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null || true)
            grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environment" || continue
            grep -qxF "DISPLAY=${DISPLAY:-}" <<<"$environment" || old=$pid
        done
        [ -z "$old" ] && return
        sleep 0.05
    done
    fail "the Wine desktop process $old of an earlier test did not end"
}
# And this test's own, once its X server is gone, so that the next program
# of the prefix does not meet it on its way out.
trap 'cleanup; DISPLAY="" wait_for_old_desktops' EXIT

# Starts the viewer and waits for its window. Wine's desktop process of an
# earlier program goes down a moment after that program ends, and a window
# asked for just then is refused: the viewer starts only once no such
# desktop is left (the trap below and the waits here see to that).
start_viewer() {
    wait_for_old_desktops
    "$wine" "$viewer" >"$work/viewer.out" 2>"$work/viewer.err" </dev/null &
    viewer_pid=$!
    find_window
    echo "ok: the window \"$title\" appeared, 513x288"
}

# Sets id to the viewer's viewable window as it is now (Wine may make a new
# X window for one that is shown again), waiting up to 10 s; false once the
# viewer has ended.
current_window() {
    local candidate
    for _ in $(seq 200); do
        kill -0 "$viewer_pid" 2>/dev/null || return 1
        for candidate in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}'); do
            if xwininfo -id "$candidate" 2>/dev/null | grep -q 'Map State: IsViewable'; then
                id=$candidate
                return 0
            fi
        done
        sleep 0.05
    done
    fail "the viewer runs but shows no window"
}

# Sends KEY to the viewer's window when the key may end it. The key ends
# the viewer on its press, and its release then meets a window that is gone:
# xdotool's failure counts as delivered once the viewer has ended (the exit
# code is expect_exit's to check). Should the window have been replaced
# while the viewer runs on, the key goes to the one that shows now.
closing_key() {
    for _ in $(seq 5); do
        current_window || return 0
        xdotool key --window "$id" "$1" 2>"$work/xdotool.err" && return 0
        kill -0 "$viewer_pid" 2>/dev/null || return 0
        sleep 0.5
    done
    fail "$1 did not reach the viewer: $(cat "$work/xdotool.err")"
}

# The window as it is on screen (what shows through its cut-outs included).
shot() { import -window root -crop 513x288+"$X"+"$Y" +repage "$work/$1.png"; }
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" /dev/null 2>&1 || true; }

# Waits up to 20 s until two shots 300 ms apart differ (the text moves) or,
# with "still", are the same.
wait_shots() {
    local want=$1 d=""
    for _ in $(seq 40); do
        shot wait1
        sleep 0.3
        shot wait2
        d=$(differing wait1 wait2)
        if [ "$want" = still ]; then [ "${d%% *}" = 0 ] && return; else [ "${d%% *}" != 0 ] && return; fi
    done
    fail "the text is not $want ($d pixels changed)"
}

map_state() { xwininfo -id "$id" | sed -n 's/.*Map State: *//p'; }

# Waits up to 10 s for the viewer to end; expects exit code 1.
expect_exit() {
    local status=""
    for _ in $(seq 200); do
        if ! kill -0 "$viewer_pid" 2>/dev/null; then
            set +e
            wait "$viewer_pid"
            status=$?
            set -e
            viewer_pid=""
            break
        fi
        sleep 0.05
    done
    [ -n "$status" ] || fail "$1 did not end the viewer"
    [ "$status" = 1 ] || fail "exit code $status after $1, not 1"
    echo "ok: $1 ends it with exit code 1"
}

# A PulseAudio server of this test's own, with one null sink at the
# viewer's rate and format (so it converts nothing), reached by its socket.
start_sound_server() {
    mkdir -p "$work/pulse"
    HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" \
        PULSE_STATE_PATH="$work/pulse" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false \
        -L "module-null-sink sink_name=test rate=44100 format=s16le channels=2" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/socket" \
        </dev/null >"$work/pulse.log" 2>&1 &
    helper_pids+=($!)
    for _ in $(seq 200); do
        [ -S "$work/pulse/socket" ] && return
        sleep 0.05
    done
    fail "the sound server did not start: $(cat "$work/pulse.log")"
}

case $case in
window)
    start_x
    xsetroot -solid '#ff00ff'
    start_wm
    start_viewer
    wait_shots moving
    echo "ok: scrolls"
    import -window root -depth 8 "ppm:$work/screen.ppm"
    "$shape_check" "$content/mask.bmp" "$work/screen.ppm" "$X" "$Y" 513 288 FF00FF ||
        fail "the screen does not show the window's outline"
    echo "ok: shaped like the mask"

    xdotool key --window "$id" Pause
    wait_shots still
    sleep 0.5
    shot held
    differing wait2 held | grep -qx 0 || fail "the text moved while paused"
    echo "ok: Pause holds the text"
    xdotool key --window "$id" Pause
    wait_shots moving
    echo "ok: a second Pause lets it scroll again"

    wait_face "$id" 108 $exit_y
    wait_face "$id" 106 $mini_y
    hover_across_buttons "$id"
    echo "ok: the buttons light up under the mouse"
    xdotool mousedown 1
    wait_face "$id" 105 $mini_y
    xdotool mouseup 1
    for _ in $(seq 200); do
        [ "$(map_state)" = IsUnMapped ] && break
        sleep 0.05
    done
    [ "$(map_state)" = IsUnMapped ] || fail "\"mini\" did not minimize the window"
    kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended on \"mini\""
    echo "ok: \"mini\" minimizes"
    wmctrl -i -a "$id"
    find_window
    xdotool mousemove $(off_buttons)
    wait_shots moving
    echo "ok: restored, it scrolls on"

    closing_key Escape
    expect_exit Escape
    ;;
sound)
    python3 "$(dirname "$0")/../e2e/embedded_song.py" "$viewer" "$host/tools/imp/zavex-imp" \
        "$work/song.xm" || fail "no song in the viewer"
    # Wine's ALSA driver plays into an ALSA device that writes what it is
    # given to a file, untouched, and passes it on to a sound server's null
    # sink, whose clock paces it as a sound card would. (ALSA's own null
    # device takes everything at once: the device would run several times
    # faster than the mixer thread is meant to keep up with.)
    start_sound_server
    cat >"$work/asound.conf" <<EOF
pcm.!default {
    type file
    file "$work/played.raw"
    format "raw"
    slave.pcm { type pulse; server "unix:$work/pulse/socket" }
}
EOF
    export ALSA_CONFIG_PATH=$work/asound.conf
    export WINEDLLOVERRIDES="mscoree,mshtml=;winepulse.drv=d"
    start_x
    start_viewer
    wait_shots moving
    # The ring's silent first lap (some 2 s) and 5 s of the song.
    wait_played "$work/played.raw" 7
    closing_input mousemove $(on_exit) click 1
    expect_exit "the \"exit\" button"
    [ -s "$work/played.raw" ] || fail "nothing reached the ALSA device"
    "$host/tools/xm/zavex-xm" render "$work/song.xm" -o "$work/render.wav" --rate 44100 \
        --seconds 120 >/dev/null 2>&1 || fail "the song does not render"
    python3 "$(dirname "$0")/../e2e/compare_audio.py" "$work/played.raw" "$work/render.wav" 3 ||
        fail "what was played is not the render"
    echo "ok: what Wine played is the offline render"
    ;;
made)
    nfo_tool=$6
    made_source=$7
    made=$work/made
    "$host/tools/skingen/zavex-skingen" "$made_source/skin.recipe" -o "$made" >/dev/null ||
        fail "the tests' skin does not draw"
    "$wine" "$nfo_tool" make --from "$viewer" -o "$work/made.exe" --nfo "$made_source/text.nfo" \
        --skin "$made/skin.jpg" --mask "$made/mask.bmp" --faces "$made" </dev/null ||
        fail "zavex-nfo.exe make failed"
    viewer=$work/made.exe
    start_x
    xsetroot -solid '#ff00ff'
    start_viewer
    wait_shots moving
    import -window root -depth 8 "ppm:$work/screen.ppm"
    "$shape_check" "$made/mask.bmp" "$work/screen.ppm" "$X" "$Y" 513 288 FF00FF ||
        fail "the made viewer's outline is not the new mask"
    echo "ok: shaped like the new mask"
    xdotool key --window "$id" Pause
    wait_shots still
    for frame in held jumped; do
        import -window "$id" -depth 8 "ppm:$work/$frame.ppm"
        "$frame_check" "$made/skin.jpg" "$made_source/text.nfo" "$work/$frame.ppm" \
            "$made/mask.bmp" >"$work/$frame.pos" ||
            fail "the $frame frame is not the new skin and text"
        echo "ok: the $frame frame shows the new skin and text ($(cat "$work/$frame.pos"))"
        xdotool key --window "$id" Prior key --window "$id" Prior
        wait_shots still
    done
    # The faces as the viewer holds them: the .bmp files less their
    # 14-byte file header.
    for face in 106 108; do tail -c +15 "$made/$face.bmp" >"$made/face$face.dib"; done
    FACES=$made
    wait_face "$id" 108 $exit_y
    wait_face "$id" 106 $mini_y
    echo "ok: the buttons wear the new faces"
    closing_key Escape
    expect_exit Escape
    ;;
*)
    fail "unknown case $case"
    ;;
esac
