#!/usr/bin/env bash
# Fires the event tags' handlers with real input events under Xvfb (xdotool clicks a layer, presses a key and
# sends Alt+F4); the game's debug trace shows which label each handler jumped to.
source "$(dirname "$0")/x11_session.sh"
start_game "$1" "$2"
wait_for 'main.iet(7): [stop]' || fail "the script did not reach its stop"

# A click beside the layer reaches no handler.
xdotool mousemove --window "$window" 250 200 click 1
sleep 0.3
grep -qF 'main.iet(9): [stop]' "$work/stdout" && fail "a click beside the layer ran its handler"
xdotool mousemove --window "$window" 50 50 click 1
wait_for 'main.iet(9): [stop]' || fail "a click on the layer did not jump to its label"

xdotool key b
sleep 0.3
grep -qF 'main.iet(11): [stop]' "$work/stdout" && fail "another key ran the push handler"
xdotool key a
wait_for 'main.iet(11): [stop]' || fail "the A key did not jump to its label"

xdotool key alt+F4
wait_exit "Alt+F4 did not end the game"
grep -qF 'main.iet(13): [exit]' "$work/stdout" || fail "the close request did not run its handler"
echo "ok: click, push and window-button handlers under real input"
