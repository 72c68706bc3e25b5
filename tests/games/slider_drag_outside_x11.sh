#!/usr/bin/env bash
# A slider's knob dragged past the window's right edge, as a desktop slider is: it keeps following the pointer
# outside the window and stops at the track's end, where it stopped at the last place the pointer had inside.
# Usage: slider_drag_outside_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
game_copy_hook() {
    # A 200 x 10 track from x 110 to the window's edge at 310 and a 20 x 10 knob.
    convert -size 200x10 xc:gray50 "$work/game/track.png" && convert -size 20x10 xc:white "$work/game/knob.png"
}
start_game "$1" "$2"
xdotool windowmove --sync "$window" 0 0

# The knob sits at 110 + 90. The slider reads the button and the pointer once a frame: each move is seen to
# move the knob before the next, and the button is let go only once the knob shows at the track's end.
wait_for 'main.iet(6): [wait' || fail "the wait over the slider did not start"
xdotool mousemove --window "$window" 210 105 mousedown 1 mousemove --window "$window" 220 105
wait_colours "FFFFFF 7F7F7F" 2 222,105 202,105 || fail "the knob did not follow the pressed mouse: $seen"
xdotool mousemove --window "$window" 250 105
wait_colours "FFFFFF 7F7F7F" 2 252,105 232,105 || fail "the knob did not follow the pressed mouse: $seen"
# Out past the window's right edge (the desktop is 640 wide, the window 320 from its left edge).
xdotool mousemove 450 105
wait_colours "7F7F7F FFFFFF" 2 285,105 305,105 || fail "the knob did not follow the pointer past the edge: $seen"
xdotool mouseup 1
xdotool mousemove --window "$window" 150 200 key x
wait_for 'main.iet(7): [caption data="$v"(100)]' || fail "dragging past the edge did not write 100"
wait_exit "the game did not end"
echo "ok: the slider's knob follows the pointer past the window's edge to the track's end"
