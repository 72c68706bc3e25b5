#!/usr/bin/env bash
# A software-rendered game of 320 x 240 in a window resized to 640 x 400: the picture is drawn again at
# once, scaled by 5/3 between black bands of 53 pixels at the sides, and a click goes where the picture
# shows: on the scaled red button it hits, and in a band (where the magenta button would be unscaled) nothing.
# Usage: fitted_click_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
start_game "$1" "$2"
wait_for '[var data="ready" name="phase"]' || fail "the scene was not built"
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 640 400

# The band, the red button (game 40..79 -> window 120..186), white beside it, the magenta button (game y 100..139
# -> window 167..233).
points=(20,120 150,100 300,100 80,200)
expected="000000 FF0000 FFFFFF FF00FF"
# Nothing else changes in the game: only the resize can bring the next frame.
wait_colours "$expected" 0 "${points[@]}" || fail "the resized window does not show the fitted picture: at ${points[*]} saw $seen, not $expected"

xdotool mousemove --window "$window" 20 120 click 1
sleep 0.5
grep -qF 'data="magenta"' "$work/stdout" && fail "a click in the black band hit the magenta button's unscaled place"
xdotool mousemove --window "$window" 150 100 click 1
wait_for '[var data="red" name="phase"]' || fail "a click on the scaled red button did not hit it"
grep -qF 'data="magenta"' "$work/stdout" && fail "a click hit the magenta button"
echo "ok: the resized software picture redrawn fitted, and clicks hit where it shows"
