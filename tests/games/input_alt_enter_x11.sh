#!/usr/bin/env bash
# Alt+Enter pressed as fast as xdotool types it (Alt let go in the frame that sees Return) switches the window
# to full screen and back, and never ends the click wait that Return alone would end; a mouse click does.
source "$(dirname "$0")/x11_session.sh"
start_game "$1" "$2"

wait_for 'main.iet(2): [wait input="1" time="60000"]' || fail "the click wait did not start"
# An odd number of switches, each in frames of its own: the window ends in full screen.
for _ in 1 2 3 4 5; do
    xdotool key alt+Return
    sleep 0.2
done
sleep 0.3
grep -qF 'main.iet(3)' "$work/stdout" && fail "Alt+Enter ended the click wait"
xdotool mousemove --window "$window" 160 120 click 1
wait_exit "a mouse click did not end the click wait"
grep -qF '[var data="$fs"(1) name="check"]' "$work/stdout" || fail "Alt+Enter did not switch to full screen"
echo "ok: Alt+Enter switches full screen and leaves the click wait"
