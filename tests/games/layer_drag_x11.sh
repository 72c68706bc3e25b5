#!/usr/bin/env bash
# Drags a layer with the real mouse: pressing on it starts the drag, moving far beyond its drag area holds it
# at the area's corner, and releasing the button ends the drag there.
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
start_game "$1" "$2"

wait_for 'main.iet(7): [stop]' || fail "the scene was not built"
xdotool mousemove --window "$window" 30 30
sleep 0.3
xdotool mousedown 1
wait_for '[var data="grabbed" name="phase"]' || fail "pressing on the layer did not start a drag"
for point in "60 45" "150 100" "300 200"; do
    xdotool mousemove --window "$window" $point
    sleep 0.2
done
# The button is let go once the window shows the layer held at the corner (100, 60) of its area: a release
# taken in the same frame as the last moves would drop it before it got there.
wait_colours "FF0000 FF0000 000000 000000" 0 100,60 139,99 99,59 140,100 ||
    fail "the held layer does not show at its drag area's corner: $seen"
grep -qF 'name="left"' "$work/stdout" && fail "the drag ended while the button was held"
xdotool mouseup 1
wait_exit "releasing the button did not end the drag"
grep -qF '[var data="$i.left"(100) name="left"]' "$work/stdout" || fail "the layer left its drag area horizontally"
grep -qF '[var data="$i.top"(60) name="top"]' "$work/stdout" || fail "the layer left its drag area vertically"
echo "ok: a layer dragged by the mouse"
