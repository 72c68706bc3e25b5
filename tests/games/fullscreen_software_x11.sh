#!/usr/bin/env bash
# A software-rendered game of 320 x 180 switched to full screen on a 640 x 480 desktop: its picture is shown
# scaled twice (640 x 360) and centred between black bands of 60 above and below, not at the top-left corner
# at its own size.
# Usage: fullscreen_software_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
start_game "$1" "$2"
wait_for '[var data="fullscreen" name="phase"]' || fail "the game did not ask for full screen"
# The test's X server has no window manager to grant the request: the test gives the window the desktop, as
# one would.
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 640 480

# Points of the desktop and what must show there: the bands, the red square scaled to 80 x 80 from (0, 60),
# and the white rest of the picture out to the desktop's right edge.
points=(10,30 320,470 10,70 75,135 10,150 630,410)
expected="000000 000000 FF0000 FF0000 FFFFFF FFFFFF"
# The change of size and the next frame come in their own time: look until it shows.
shot_window=root
wait_colours "$expected" 0 "${points[@]}" || fail "the full-screen picture is not fitted and centred: at ${points[*]} saw $seen, not $expected"

echo "ok: the software picture fitted and centred in full screen"
