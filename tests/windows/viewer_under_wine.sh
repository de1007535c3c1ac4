#!/usr/bin/env bash
# The Windows viewer under Wine on a private X server, checked from the
# outside: the window "Zavex Nfo Viewer" appears with the dialog's client
# size, is cut to its mask (a corner pixel shows the desktop, a magenta root
# here), scrolls, holds still after Pause, and Escape ends it with exit code 1.
# Usage: viewer_under_wine.sh WINE VIEWER.exe
set -euo pipefail
wine=$1
viewer=$2
case=wine-viewer
title="Zavex Nfo Viewer"
source "$(dirname "$0")/../e2e/x_session.sh"

start_x
xsetroot -solid '#ff00ff'
"$wine" "$viewer" >"$work/viewer.out" 2>"$work/viewer.err" </dev/null &
viewer_pid=$!

id=""
for _ in $(seq 600); do
    id=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}' | head -n1 || true)
    [ -n "$id" ] && break
    kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended before its window appeared"
    sleep 0.05
done
[ -n "$id" ] || fail "no window \"$title\" within 30 s"
geometry=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = "513x288" ] || fail "window is $geometry, not 513x288"
echo "ok: the window \"$title\" appeared, 513x288"

# Give Wine a moment to paint, then look at the window as it is on screen.
sleep 1.5
shot() { import -window root -crop 513x288+"$x"+"$y" +repage "$work/$1.png"; }
x=$(xwininfo -id "$id" | awk '/Absolute upper-left X:/ {print $4}')
y=$(xwininfo -id "$id" | awk '/Absolute upper-left Y:/ {print $4}')
shot first
pixel() { convert "$work/$1.png" -format "%[pixel:p{$2,$3}]" info:; }
corner=$(pixel first 0 0)
inside=$(pixel first 256 144)
[ "$corner" = "srgb(255,0,255)" ] || fail "the corner shows $corner, not the desktop: no shape"
[ "$inside" != "srgb(255,0,255)" ] || fail "the middle of the window shows the desktop"
echo "ok: shaped (corner $corner, middle $inside)"

sleep 0.5
shot second
changed=$(compare -metric AE "$work/first.png" "$work/second.png" /dev/null 2>&1 || true)
[ "${changed%% *}" -gt 0 ] 2>/dev/null || fail "the text did not scroll ($changed pixels changed)"
echo "ok: scrolls ($changed pixels changed in half a second)"

xdotool key --window "$id" Pause
sleep 0.3
shot held1
sleep 0.5
shot held2
still=$(compare -metric AE "$work/held1.png" "$work/held2.png" /dev/null 2>&1 || true)
[ "${still%% *}" = 0 ] || fail "the text moved while paused ($still pixels)"
echo "ok: Pause holds the text"

xdotool key --window "$id" Escape
status=""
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
[ -n "$status" ] || fail "Escape did not end the viewer"
[ "$status" = 1 ] || fail "exit code $status after Escape, not 1"
echo "ok: Escape ends it with exit code 1"
