# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts: a scratch folder, an X server of the
# script's own, and the clean-up that takes both down however the script
# ends. The sourcing script sets `case` (named in failures) first.

work=$(mktemp -d)
xvfb_pid=""
wm_pid="" # a window manager, for the scripts that start one
viewer_pid=""
helper_pids=() # other servers a script starts (a sound server)
# Asks a process to end, and makes sure after 5 s.
stop() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    set +e
    [ -n "$viewer_pid" ] && stop "$viewer_pid"
    [ -n "$wm_pid" ] && stop "$wm_pid"
    for pid in "${helper_pids[@]}"; do stop "$pid"; done
    [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    # What the viewer said, if anything, tells why.
    [ -s "$work/viewer.err" ] && sed 's/^/viewer: /' "$work/viewer.err" >&2
    echo "FAIL ($case): $*" >&2
    exit 1
}

# Sends input that may end the program: `closing_input ARGS...` runs
# `xdotool ARGS...`. A key or click that closes the window ends the program
# on the press; the release then goes to a window that is gone, and xdotool
# fails with BadWindow. That is the program working: the step counts as
# delivered once the program has ended (its exit code is the caller's to
# check). It fails only when xdotool failed and the program is still running
# 5 s later.
closing_input() {
    xdotool "$@" 2>"$work/xdotool.err" && return 0
    for _ in $(seq 100); do
        [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null || return 0
        sleep 0.05
    done
    fail "xdotool $* failed while the program runs on: $(cat "$work/xdotool.err")"
}

# Waits until FILE holds SECONDS of 44100 Hz 16-bit stereo sound (what a
# sound device wrote at its own pace, silence included), up to 120 s: on a
# busy machine a program can take seconds before its first block plays.
wait_played() {
    local file=$1 bytes
    bytes=$(awk -v s="$2" 'BEGIN { printf "%d", s * 44100 * 4 }')
    for _ in $(seq 1200); do
        [ -f "$file" ] && [ "$(stat -c %s "$file")" -ge "$bytes" ] && return 0
        [ -n "$viewer_pid" ] && ! kill -0 "$viewer_pid" 2>/dev/null &&
            fail "the viewer ended while it played"
        sleep 0.1
    done
    fail "less than $2 s played within 120 s ($(stat -c %s "$file" 2>/dev/null || echo 0) bytes)"
}

start_x() {
    # -displayfd picks a free display number, so tests can run side by side.
    # -noreset: by default the server resets whenever its last client
    # disconnects, and refuses connections while it does. The probes below
    # (xwininfo, xdotool, import) are often that last client, so a viewer
    # connecting just then found no display now and then.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
        </dev/null >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    # Should this script be killed outright (a ctest time-out), take the
    # server down with it; the viewer then loses its display and ends too.
    (
        while kill -0 $$ 2>/dev/null; do sleep 1; done
        kill "$xvfb_pid" 2>/dev/null
    ) </dev/null >/dev/null 2>&1 &
    for _ in $(seq 200); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
    # The number comes before the server takes connections on a busy
    # machine; wait until a client really gets through.
    for _ in $(seq 200); do
        xwininfo -root >/dev/null 2>&1 && return
        sleep 0.05
    done
    fail "Xvfb on $DISPLAY takes no connections: $(cat "$work/xvfb.log")"
}

# A window manager (openbox) on the server, for what only a window manager
# does: closing and iconifying windows at the user's request.
start_wm() {
    openbox --sm-disable </dev/null >"$work/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return
        sleep 0.05
    done
    fail "the window manager did not start: $(cat "$work/wm.log")"
}

# The buttons' places in the window: the picture is 517 pixels wide, the
# buttons 13 x 13, "exit" at its width less 23 and 23 down, "mini" below.
button_x=494
exit_y=23
mini_y=36
# A point well inside a button, in screen pixels (after geometry).
on_exit() { echo $((X + button_x + 6)) $((Y + exit_y + 6)); }
on_mini() { echo $((X + button_x + 6)) $((Y + mini_y + 6)); }
off_buttons() { echo $((X + 300)) $((Y + 150)); }

# Waits up to 10 s until window ID shows face N of the viewer at the button
# whose top it is given, pixel for pixel: FACE_CHECK names the checker,
# FACES the folder of the faces the viewer carries.
wait_face() {
    local id=$1 face=$2 y=$3
    for _ in $(seq 50); do
        import -window "$id" -depth 8 "ppm:$work/face.ppm"
        "$FACE_CHECK" "$FACES/face$face.dib" "$work/face.ppm" "$button_x" "$y" \
            2>"$work/face.err" && return
        sleep 0.2
    done
    fail "face $face never showed at $button_x,$y: $(cat "$work/face.err")"
}

# The mouse onto "exit", then straight onto "mini" (after geometry): each
# lights up under it and goes out when it leaves.
hover_across_buttons() {
    local id=$1
    xdotool mousemove $(on_exit)
    wait_face "$id" 109 $exit_y
    wait_face "$id" 106 $mini_y
    xdotool mousemove $(on_mini)
    wait_face "$id" 110 $mini_y
    wait_face "$id" 108 $exit_y
}
