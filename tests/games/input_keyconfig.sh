#!/usr/bin/env bash
# The keyconfig tag under Xvfb: once the click role has only the X key, Return leaves the click wait alone and
# X ends it.
source "$(dirname "$0")/x11_session.sh"
start_game "$1" "$2"
wait_for 'main.iet(3): [wait input="1" time="60000"]' || fail "the click wait did not start"
xdotool key Return
sleep 0.5
grep -qF 'main.iet(4)' "$work/stdout" && fail "Return still ended the click wait"
xdotool key x
wait_exit "the X key did not end the click wait"
grep -qF 'main.iet(4): [exit]' "$work/stdout" || fail "the exit tag did not run"
echo "ok: keyconfig changed the keys of a click wait"
