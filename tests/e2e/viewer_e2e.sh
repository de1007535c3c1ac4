#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the real viewer on a private X server (Xvfb) and checks it from the
# outside: xdotool for keys, clicks and window lookups, xwininfo for the map
# state, ImageMagick for captures of the window.
#
# usage: viewer_e2e.sh VIEWER NFO-TOOL CASE [OUT.png]
# CASE: appears scrolls frame no-proc file arguments pause moves-through escape terminate
#       exit-button mini
#       button-hover button-keys drag no-payload no-display shape png-shape
#       detailed-shape closes wm-closes click-outside icon wm-close wm-minimize no-payload-term
#       no-payload-int no-payload-kill screenshot
# The button cases read FACE_CHECK (the face checker) and FACES (the folder
# of the face bitmaps the viewer carries) from the environment.
set -euo pipefail

viewer=$1
nfo_tool=$2
case=$3
title="Zavex Nfo Viewer"

source "$(dirname "$0")/x_session.sh"

# Milliseconds on the clock, and since a time taken with it.
now() { echo $(($(date +%s%N) / 1000000)); }
elapsed() { echo $(($(now) - $1)); }

viewer_args=()
viewer_wrapper=() # a command the viewer is started through (it must exec it)
start_viewer() {
    started=$(now)
    "${viewer_wrapper[@]}" "${1:-$viewer}" "${viewer_args[@]}" >"$work/viewer.out" \
        2>"$work/viewer.err" &
    viewer_pid=$!
}

# Prints the id of a window with this exact name that is mapped and viewable
# (a top-level one, or a client in a window manager's frame), or nothing.
# (Read from the window tree: xdotool's name search misses names stored as
# UTF8_STRING only.)
find_window() {
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\":" | awk '{print $1}'); do
        if [ "$(map_state "$id")" = IsViewable ]; then
            echo "$id"
            return
        fi
    done
}

# Prints the id of the first viewable window with this exact name, waiting up
# to 20 s for it.
wait_window() {
    local name=$1 id=""
    for _ in $(seq 400); do
        id=$(find_window "$name")
        [ -n "$id" ] && break
        if [ -n "$viewer_pid" ] && ! kill -0 "$viewer_pid" 2>/dev/null; then
            fail "the viewer ended before '$name' showed: $(cat "$work/viewer.err")"
        fi
        sleep 0.05
    done
    [ -n "$id" ] || fail "no window named '$name' appeared"
    echo "$id"
}

# Waits up to 20 s for the viewer to end; checks its exit code.
expect_exit() {
    local want=$1 rc=0
    for _ in $(seq 400); do
        kill -0 "$viewer_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$viewer_pid" 2>/dev/null && fail "the viewer is still running"
    wait "$viewer_pid" || rc=$?
    viewer_pid=""
    [ "$rc" -eq "$want" ] || fail "exit code $rc, expected $want; stderr: $(cat "$work/viewer.err")"
}

# Window geometry: sets X Y WIDTH HEIGHT.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
}

capture() {
    import -window "$1" "$work/$2.png"
}

# Number of pixels that differ between two captures.
difference() {
    compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true
}

# Waits up to 20 s until two captures 200 ms apart differ (the text is
# moving) or, with "still", are the same (it has stopped).
wait_captures() {
    local id=$1 want=$2 d
    for _ in $(seq 60); do
        capture "$id" wait1
        sleep 0.2
        capture "$id" wait2
        d=$(difference wait1 wait2)
        if [ "$want" = still ] && [ "$d" = 0 ]; then return; fi
        if [ "$want" = moving ] && [ "$d" != 0 ]; then return; fi
    done
    fail "the window never became $want"
}

# The window is shown, painted and scrolling: ready for keys and clicks.
wait_running() {
    wait_captures "$1" moving
}

expect_same() {
    local d
    d=$(difference "$1" "$2")
    [ "$d" = "0" ] || fail "captures $1 and $2 differ in $d pixels"
}

expect_moved() {
    local d
    d=$(difference "$1" "$2")
    [ "$d" != "0" ] || fail "captures $1 and $2 are the same: the text did not move"
}

map_state() {
    xwininfo -id "$1" | sed -n 's/.*Map State: *//p'
}

# Waits up to 10 s for the window to be unmapped (iconified without a
# window manager).
wait_iconified() {
    for _ in $(seq 200); do
        [ "$(map_state "$1")" = IsUnMapped ] && return
        sleep 0.05
    done
    fail "not iconified: map state $(map_state "$1")"
}

# Maps the window again and waits until it shows.
restore() {
    xdotool windowmap "$1"
    for _ in $(seq 100); do
        [ "$(map_state "$1")" = IsViewable ] && break
        sleep 0.05
    done
    [ "$(map_state "$1")" = IsViewable ] || fail "not restored: map state $(map_state "$1")"
}

# Starts the viewer on a fresh X server and holds its text still with Pause:
# sets id.
start_paused() {
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    xdotool key Pause
    wait_captures "$id" still
}

# The screen shows the desktop wherever the mask is white and the window
# wherever it is black.
check_shape() {
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    xsetroot -solid "#FF00FF"
    xwininfo -shape -id "$id" | grep -q "Window shape extents" || fail "the window has no shape"
    geometry "$id"
    import -window root "$work/screen.png"
    convert "$work/screen.png" -depth 8 "ppm:$work/screen.ppm"
    "$SHAPE_CHECK" "$1" "$work/screen.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT" FF00FF ||
        fail "the screen does not show the window's outline"
}

# Held captures match the frame model at some scroll position, before and
# after a jump (the frame case).
check_frames() {
    start_paused
    for shot in held jumped; do
        capture "$id" "$shot"
        convert "$work/$shot.png" -depth 8 "ppm:$work/$shot.ppm"
        "$FRAME_CHECK" "$FRAME_SKIN" "$FRAME_TEXT" "$work/$shot.ppm" "$FRAME_MASK" \
            >"$work/$shot.pos" ||
            fail "the $shot frame is not the designed one"
        echo "$shot: $(cat "$work/$shot.pos")"
        xdotool key Prior key Prior
        wait_captures "$id" still
    done
}

case "$case" in
appears)
    start_x
    start_viewer
    id=$(wait_window "$title")
    t=$(elapsed "$started")
    echo "window after $t ms"
    [ "$t" -ge 650 ] || fail "the window came after $t ms, before the 700 ms pause ended"
    geometry "$id"
    [ "$WIDTH" = 513 ] && [ "$HEIGHT" = 288 ] || fail "client size ${WIDTH}x${HEIGHT}, expected 513x288"
    # Centred on the 1024 x 768 screen.
    [ "$X" = 255 ] && [ "$Y" = 240 ] || fail "window at $X,$Y, expected centred at 255,240"
    ;;
scrolls)
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    capture "$id" a
    sleep 0.5
    capture "$id" b
    expect_moved a b
    ;;
frame)
    # Held captures match the frame model at some scroll position, before
    # and after a jump. FRAME_CHECK, FRAME_SKIN, FRAME_TEXT and FRAME_MASK
    # name the checker, the skin picture, the text and the window mask the
    # viewer carries.
    check_frames
    ;;
no-proc)
    # Where /proc is not mounted (a chroot, a sandbox) the viewer still finds
    # the content it carries in its own file: the frames are those of its
    # skin. Needs the right to make a mount namespace (root); skipped (77)
    # without it.
    unshare --mount true 2>/dev/null || {
        echo "no mount namespace here: skipped"
        exit 77
    }
    viewer_wrapper=(unshare --mount --propagation private sh -c
        'umount -l /proc 2>/dev/null; [ ! -e /proc/self/exe ] || exit 3; exec "$0" "$@"')
    check_frames
    ;;
file)
    # A text given on the command line, written with LF line ends, is shown
    # instead of the one the viewer carries: the frames match that text.
    awk '{ lines[NR] = $0 } END { for (i = NR; i > 0; --i) print lines[i] }' "$FRAME_TEXT" |
        tr -d '\r' >"$work/reversed.nfo"
    sed 's/$/\r/' "$work/reversed.nfo" >"$work/reversed-crlf.nfo"
    cmp -s "$work/reversed-crlf.nfo" "$FRAME_TEXT" && fail "the reversed text is the carried one"
    viewer_args=("$work/reversed.nfo")
    start_paused
    capture "$id" held
    convert "$work/held.png" -depth 8 "ppm:$work/held.ppm"
    "$FRAME_CHECK" "$FRAME_SKIN" "$work/reversed-crlf.nfo" "$work/held.ppm" "$FRAME_MASK" \
        >"$work/held.pos" ||
        fail "the frame does not show the text given on the command line"
    if "$FRAME_CHECK" "$FRAME_SKIN" "$FRAME_TEXT" "$work/held.ppm" "$FRAME_MASK" >/dev/null 2>&1; then
        fail "the frame shows the carried text"
    fi
    closing_input key Escape
    expect_exit 1
    ;;
arguments)
    # Answers and refusals come without a window (no display is even set).
    unset DISPLAY WAYLAND_DISPLAY
    "$viewer" --help >"$work/out"
    grep -q '^Usage: zavex-nfo-viewer \[NFO\]' "$work/out" || fail "--help: $(cat "$work/out")"
    "$viewer" --version | grep '^zavex-nfo-viewer [0-9]' >/dev/null || fail "--version"
    mkdir "$work/dir"
    : >"$work/empty.nfo"
    printf 'a\0b\r\n' >"$work/zero.nfo"
    head -c $((17 * 1024 * 1024)) /dev/zero | tr '\0' ' ' >"$work/huge.nfo"
    awk 'BEGIN { for (i = 0; i < 70000; ++i) printf "\r\n" }' >"$work/long.nfo"
    while IFS='|' read -r want pattern args; do
        eval "set -- $args"
        rc=0
        "$viewer" "$@" >"$work/out" 2>"$work/err" || rc=$?
        [ "$rc" = "$want" ] || fail "exit $rc for $args, expected $want: $(cat "$work/err")"
        [ "$(wc -l <"$work/err")" = 1 ] || fail "not one line for $args: $(cat "$work/err")"
        grep -q "^zavex-nfo-viewer: .*$pattern" "$work/err" || fail "for $args: $(cat "$work/err")"
    done <<EOF_CASES
2|missing.nfo.: No such file or directory|"$work/missing.nfo"
2|Is a directory|"$work/dir"
2|is empty|"$work/empty.nfo"
2|zero byte|"$work/zero.nfo"
2|more than the viewer shows|"$work/huge.nfo"
2|70000 lines; the viewer shows at most 65536|"$work/long.nfo"
2|one NFO file at a time|"$work/empty.nfo" "$work/zero.nfo"
2|unknown option '--frobnicate'|--frobnicate
EOF_CASES
    ;;
pause)
    start_paused
    capture "$id" a
    sleep 0.5
    capture "$id" b
    expect_same a b
    # Page Down still moves the held text, which then stays.
    xdotool key Next
    for _ in $(seq 50); do
        capture "$id" c
        [ "$(difference b c)" != 0 ] && break
        sleep 0.1
    done
    expect_moved b c
    sleep 0.2
    capture "$id" c
    sleep 0.4
    capture "$id" d
    expect_same c d
    # Pause again: scrolling resumes.
    xdotool key Pause
    wait_captures "$id" moving
    ;;
moves-through)
    # Home, End and the wheel move at once, paused or not: End to the
    # bottom (where the scroller turns), each notch of the wheel three line
    # pitches (48 pixels), Home to the top. Running, the scroller goes on
    # from there and turns at the end it was sent to. Positions are read
    # from held frames by the frame checker (FRAME_* as for frame).
    limit=$("$FRAME_CHECK" --limit "$FRAME_TEXT")
    [ "$limit" -gt 400 ] || fail "the text is too short to move through (limit $limit)"
    held_position() {
        wait_captures "$id" still
        capture "$id" "$1"
        convert "$work/$1.png" -depth 8 "ppm:$work/$1.ppm"
        "$FRAME_CHECK" "$FRAME_SKIN" "$FRAME_TEXT" "$work/$1.ppm" "$FRAME_MASK" |
            sed -n 's/^position //p'
    }
    expect_position() {
        local at
        at=$(held_position "$1")
        echo "$1: position $at"
        [ "$at" = "$2" ] || fail "$1: position '$at', expected $2"
    }
    start_paused
    geometry "$id"
    # The wheel goes to the window under the mouse: over the text.
    xdotool mousemove $((X + 250)) $((Y + 150))
    xdotool key End
    expect_position end "$limit"
    xdotool click 4
    expect_position wheel-up $((limit - 48))
    xdotool click --repeat 2 --delay 100 4
    expect_position wheel-up-twice $((limit - 144))
    xdotool key Home
    expect_position home 0
    xdotool click 5
    expect_position wheel-down 48
    # Running again after End: the text reaches the bottom and turns up.
    xdotool key End key Pause
    sleep 0.5
    xdotool key Pause
    at=$(held_position end-running)
    echo "end, running: position $at"
    [ -n "$at" ] && [ "$at" -lt "$limit" ] && [ "$at" -gt $((limit / 2)) ] ||
        fail "after End the scroller did not turn at the bottom (position '$at', limit $limit)"
    # ... and after Home it turns at the top and runs down.
    xdotool key Home key Pause
    sleep 0.5
    xdotool key Pause
    at=$(held_position home-running)
    echo "home, running: position $at"
    [ -n "$at" ] && [ "$at" -gt 0 ] && [ "$at" -lt $((limit / 2)) ] ||
        fail "after Home the scroller did not turn at the top (position '$at')"
    closing_input key Escape
    expect_exit 1
    ;;
escape)
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    closing_input key Escape
    expect_exit 1
    ;;
terminate)
    # A termination request reaches the dialog as a close: the normal exit.
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    kill -TERM "$viewer_pid"
    expect_exit 1
    ;;
exit-button)
    # Lit after a rest, pressed while held; released off the button it does
    # nothing, released on it it ends the program.
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    geometry "$id"
    wait_face "$id" 108 $exit_y
    xdotool mousemove $(on_exit)
    wait_face "$id" 109 $exit_y
    xdotool mousedown 1
    wait_face "$id" 107 $exit_y
    xdotool mousemove $(off_buttons)
    wait_face "$id" 108 $exit_y
    xdotool mouseup 1
    sleep 0.5
    kill -0 "$viewer_pid" 2>/dev/null || fail "released off the button, the viewer ended"
    [ "$(map_state "$id")" = IsViewable ] || fail "released off the button: $(map_state "$id")"
    geometry "$id"
    xdotool mousemove $(on_exit) mousedown 1
    wait_face "$id" 107 $exit_y
    closing_input mouseup 1
    expect_exit 1
    ;;
mini)
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    geometry "$id"
    wait_face "$id" 106 $mini_y
    xdotool mousemove $(on_mini)
    wait_face "$id" 110 $mini_y
    xdotool mousedown 1
    wait_face "$id" 105 $mini_y
    xdotool mouseup 1
    wait_iconified "$id"
    kill -0 "$viewer_pid" || fail "the viewer ended on mini"
    # Restoring shows the window again, still scrolling.
    restore "$id"
    wait_captures "$id" moving
    closing_input windowfocus "$id" key Escape
    expect_exit 1
    ;;
button-hover)
    # From one button straight onto the other: the first goes out, the
    # second lights up; off both, both are out.
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    geometry "$id"
    hover_across_buttons "$id"
    xdotool mousemove $(off_buttons)
    wait_face "$id" 106 $mini_y
    wait_face "$id" 108 $exit_y
    ;;
button-keys)
    # A press released off "mini" leaves it the focus: the viewer's keys
    # still act, and the space bar presses it.
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    geometry "$id"
    xdotool mousemove $(on_mini) mousedown 1
    wait_face "$id" 105 $mini_y
    xdotool mousemove $(off_buttons) mouseup 1
    wait_face "$id" 106 $mini_y
    [ "$(map_state "$id")" = IsViewable ] || fail "released off mini, yet $(map_state "$id")"
    xdotool key Pause
    wait_captures "$id" still
    capture "$id" a
    xdotool key Next
    for _ in $(seq 50); do
        capture "$id" b
        [ "$(difference a b)" != 0 ] && break
        sleep 0.1
    done
    expect_moved a b
    xdotool key space
    wait_iconified "$id"
    restore "$id"
    closing_input windowfocus "$id" key Escape
    expect_exit 1
    ;;
drag)
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    geometry "$id"
    x0=$X
    y0=$Y
    xdotool mousemove $((X + 200)) $((Y + 150)) mousedown 1
    sleep 0.2
    xdotool mousemove $((X + 230)) $((Y + 170))
    sleep 0.1
    xdotool mousemove $((X + 260)) $((Y + 190))
    sleep 0.2
    xdotool mouseup 1
    for _ in $(seq 100); do
        geometry "$id"
        [ "$X" = $((x0 + 60)) ] && [ "$Y" = $((y0 + 40)) ] && break
        sleep 0.05
    done
    [ "$X" = $((x0 + 60)) ] && [ "$Y" = $((y0 + 40)) ] ||
        fail "window at $X,$Y after the drag, expected $((x0 + 60)),$((y0 + 40))"
    ;;
no-payload)
    "$nfo_tool" patch "$viewer" --empty -o "$work/viewer-empty"
    start_x
    start_viewer "$work/viewer-empty"
    box=$(wait_window Error)
    [ -z "$(find_window "$title")" ] || fail "the viewer window showed without a text"
    geometry "$box"
    sleep 0.2
    closing_input windowfocus "$box" key Return
    expect_exit 1
    ;;
shape)
    # On a server without a compositor the desktop shows wherever the mask
    # is white, and the window wherever it is black. SHAPE_CHECK and
    # SHAPE_MASK name the checker and the mask the viewer carries.
    check_shape "$SHAPE_MASK"
    ;;
png-shape)
    # A viewer made from a PNG skin (SHAPE_PNG) is the window exactly where
    # the PNG is at least half opaque (alpha 128 of 255 and more). The mask
    # to compare with is taken from the PNG here, by ImageMagick.
    convert "$SHAPE_PNG" -alpha extract -threshold 50% -negate -type bilevel \
        "BMP3:$work/alpha.bmp"
    check_shape "$work/alpha.bmp"
    ;;
detailed-shape)
    # A made viewer whose outline breaks into some 33 000 rectangles (its
    # top 128 rows a checkerboard, more than one X request holds) starts,
    # and the screen shows that outline pixel for pixel.
    python3 - "$work/checker.bmp" <<'PY'
import struct, sys
width, height = 517, 288
stride = (width + 31) // 32 * 4
rows = []
for y in reversed(range(height)):  # bottom-up; bit set = white = outside
    row = bytearray(stride)
    for x in range(width):
        if y < 128 and (x + y) % 2:
            row[x // 8] |= 0x80 >> (x % 8)
    rows.append(bytes(row))
pixels = b"".join(rows)
offset = 14 + 40 + 8
header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
open(sys.argv[1], "wb").write(header + info + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + pixels)
PY
    "$nfo_tool" make --from "$viewer" -o "$work/checker" --mask "$work/checker.bmp"
    start_x
    start_viewer "$work/checker"
    id=$(wait_window "$title")
    wait_running "$id"
    xsetroot -solid "#FF00FF"
    geometry "$id"
    import -window root "$work/screen.png"
    convert "$work/screen.png" -depth 8 "ppm:$work/screen.ppm"
    "$SHAPE_CHECK" "$work/checker.bmp" "$work/screen.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT" FF00FF ||
        fail "the screen does not show the checkerboard outline"
    ;;
closes | wm-closes)
    # Closing never ends with an X error: ten times by Escape, ten times by
    # the exit button, each a fresh viewer; without and with a window manager.
    start_x
    [ "$case" = wm-closes ] && start_wm
    for turn in $(seq 20); do
        start_viewer
        id=$(wait_window "$title")
        wait_running "$id"
        if [ "$turn" -le 10 ]; then
            closing_input windowfocus "$id" key Escape
        else
            geometry "$id"
            closing_input mousemove $(on_exit) click 1
        fi
        expect_exit 1
        ! grep -q "X Error" "$work/viewer.err" || fail "close $turn: $(cat "$work/viewer.err")"
    done
    ;;
click-outside)
    # A press outside the outline reaches the desktop, not the viewer: it
    # starts no drag. (508, 150) lies right of the frame, below the shoulder
    # that holds the buttons.
    start_x
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    geometry "$id"
    x0=$X
    y0=$Y
    xdotool mousemove $((X + 508)) $((Y + 150)) mousedown 1
    sleep 0.2
    xdotool mousemove $((X + 568)) $((Y + 190))
    sleep 0.2
    xdotool mouseup 1
    sleep 0.5
    geometry "$id"
    [ "$X" = "$x0" ] && [ "$Y" = "$y0" ] || fail "the window moved to $X,$Y from $x0,$y0"
    kill -0 "$viewer_pid" || fail "the viewer ended"
    ;;
icon)
    # The icon for the window manager: 32 x 32 pixels, opaque in the middle
    # and transparent in the rounded corners.
    start_x
    start_viewer
    id=$(wait_window "$title")
    xprop -id "$id" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON >"$work/icon"
    values=$(sed -n 's/^_NET_WM_ICON=//p' "$work/icon" | tr -d ' ' | tr ',' '\n')
    [ -n "$values" ] || fail "no icon: $(cat "$work/icon")"
    [ "$(echo "$values" | sed -n 1p)" = 32 ] && [ "$(echo "$values" | sed -n 2p)" = 32 ] ||
        fail "the icon is not 32 x 32"
    [ "$(echo "$values" | wc -l)" = $((2 + 32 * 32)) ] || fail "the icon's pixels are not all there"
    corner=$(echo "$values" | sed -n 3p)
    middle=$(echo "$values" | sed -n "$((3 + 16 * 32 + 16))p")
    [ $((corner >> 24)) = 0 ] || fail "the icon's corner is not transparent ($corner)"
    [ $((middle >> 24)) = 255 ] || fail "the icon's middle is not opaque ($middle)"
    ;;
wm-close)
    # The window manager's close is a close: the dialog ends, the program
    # exits with 1.
    start_x
    start_wm
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    wmctrl -i -c "$id"
    expect_exit 1
    ;;
wm-minimize)
    # Iconified by the window manager and restored, the text goes on from
    # where it was and has moved on meanwhile: the scroll timer kept running.
    start_x
    start_wm
    start_viewer
    id=$(wait_window "$title")
    wait_running "$id"
    sleep 1
    position() {
        xdotool key Pause
        wait_captures "$id" still
        capture "$id" "$1"
        convert "$work/$1.png" -depth 8 "ppm:$work/$1.ppm"
        "$FRAME_CHECK" "$FRAME_SKIN" "$FRAME_TEXT" "$work/$1.ppm" "$FRAME_MASK" |
            sed -n 's/^position //p'
    }
    before=$(position before)
    [ -n "$before" ] || fail "the frame before iconifying is not the designed one"
    xdotool key Pause
    wait_captures "$id" moving
    xdotool windowminimize "$id"
    for _ in $(seq 100); do
        [ "$(map_state "$id")" = IsUnMapped ] && break
        sleep 0.05
    done
    [ "$(map_state "$id")" = IsUnMapped ] || fail "not iconified: map state $(map_state "$id")"
    sleep 2
    kill -0 "$viewer_pid" || fail "the viewer ended while iconified"
    wmctrl -i -a "$id"
    for _ in $(seq 100); do
        [ "$(map_state "$id")" = IsViewable ] && break
        sleep 0.05
    done
    [ "$(map_state "$id")" = IsViewable ] || fail "not restored: map state $(map_state "$id")"
    after=$(position after)
    [ -n "$after" ] || fail "the restored frame is not the designed one"
    echo "position $before before iconifying, $after after"
    # Two seconds iconified are 40 ticks of 2 pixels or more (a busy machine
    # takes longer over the rest), and the scroller may have turned at either
    # end meanwhile: all that can be told is that the text is elsewhere.
    [ "$after" != "$before" ] || fail "the text did not scroll on while iconified"
    ;;
no-payload-term | no-payload-int | no-payload-kill)
    # The error box ends with the program: a termination request or Ctrl-C
    # ends both, and once the viewer is killed no process or window of it
    # is left.
    "$nfo_tool" patch "$viewer" --empty -o "$work/viewer-empty"
    start_x
    if [ "$case" = no-payload-int ]; then
        # Ctrl-C in a terminal reaches a program whose SIGINT is as the
        # system leaves it; a script's background job gets it ignored.
        started=$(now)
        env --default-signal=INT "$work/viewer-empty" >"$work/viewer.out" 2>"$work/viewer.err" &
        viewer_pid=$!
    else
        start_viewer "$work/viewer-empty"
    fi
    wait_window Error >/dev/null
    children=$(pgrep -P "$viewer_pid" || true)
    case "$case" in
    no-payload-term)
        kill -TERM "$viewer_pid"
        expect_exit 1
        ;;
    no-payload-int)
        kill -INT "$viewer_pid"
        expect_exit 1
        ;;
    no-payload-kill)
        kill -KILL "$viewer_pid"
        wait "$viewer_pid" 2>/dev/null || true
        viewer_pid=""
        ;;
    esac
    for _ in $(seq 40); do
        [ -z "$(find_window Error)" ] && break
        sleep 0.05
    done
    [ -z "$(find_window Error)" ] || fail "the error box outlived the viewer"
    for child in $children; do
        kill -0 "$child" 2>/dev/null && fail "process $child outlived the viewer"
    done
    ;;
no-display)
    unset DISPLAY WAYLAND_DISPLAY
    rc=0
    "$viewer" >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" -ne 0 ] || fail "exit code 0 without a display"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "expected one line, got: $(cat "$work/err")"
    grep -q "cannot open a window" "$work/err" || fail "unclear message: $(cat "$work/err")"
    ;;
screenshot)
    start_x
    start_viewer
    id=$(wait_window "$title")
    sleep "${SCREENSHOT_DELAY:-2}"
    import -window "$id" "${4:?output file}"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
