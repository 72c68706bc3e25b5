#!/usr/bin/env bash
# Plays a game's click waits with real input events: the first wait must end by a mouse click, the second by
# the Return key.
source "$(dirname "$0")/x11_session.sh"
start_game "$1" "$2"

wait_for 'main.iet(2): [wait input="1" time="60000"]' || fail "the first click wait did not start"
sleep 0.5
grep -qF 'main.iet(3)' "$work/stdout" && fail "the click wait ended without input"
xdotool mousemove --window "$window" 160 120 click 1
wait_for 'main.iet(3): [wait input="1" time="60000"]' || fail "a mouse click did not end the first click wait"

sleep 0.3
grep -qF 'main.iet(4)' "$work/stdout" && fail "one click ended two waits"
xdotool key Return
wait_exit "the Return key did not end the second click wait"
grep -qF 'main.iet(4): [exit]' "$work/stdout" || fail "the exit tag did not run"
echo "ok: input by mouse and keyboard"
