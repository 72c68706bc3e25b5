#!/usr/bin/env bash
# The backlog under Xvfb with real input: two pages are read; the mouse wheel opens the backlog and Escape
# closes it; the Up key opens it again, Up turns back a page, Down comes forward, and Down past the newest page
# closes it. The game's debug trace shows the backlogin and backlogout handlers run.
source "$(dirname "$0")/x11_session.sh"
start_game "$1" "$2"
wait_for 'main.iet(10): [stop]' || fail "the script did not reach its stop"

opened() { grep -cF 'main.iet(13): [backloglayer' "$work/stdout"; }
closed() { grep -cF 'main.iet(16): [return]' "$work/stdout"; }
reached() { [ "$($1)" -ge "$2" ]; } # what, count
wait_reached() { wait_until reached "$@"; }

xdotool mousemove --window "$window" 100 100 click 4
wait_reached opened 1 || fail "the wheel did not open the backlog"
xdotool key Escape
wait_reached closed 1 || fail "Escape did not close the backlog"

xdotool key Up
wait_reached opened 2 || fail "the Up key did not open the backlog"
xdotool key Up
sleep 0.3
xdotool key Down
sleep 0.3
[ "$(closed)" = 1 ] || fail "coming forward from the older page closed the backlog"
xdotool key Down
wait_reached closed 2 || fail "paging past the newest page did not close the backlog"

xdotool key alt+F4
wait_exit "Alt+F4 did not end the game"
echo "ok: the wheel and the keys open, turn and close the backlog"
