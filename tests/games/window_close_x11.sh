#!/usr/bin/env bash
# A game that takes the close button, under a window manager. One close from the frame runs the button's
# handler once. A signal that ends the game (SIGTERM, SIGINT, SIGHUP) is no button: the game ends at once
# through its exit path, whatever the script holds, and writes its exit save (the global and the system file).
# Usage: window_close_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
window_manager=1
start_game "$1" "$2"

wait_for '[var data="waiting" name="phase"]' || fail "the game did not reach its click wait"
wmctrl -i -c "$window"
wait_for 'main.iet(10): [return]' || fail "the window manager's close ran no handler"
# The click comes after the close in the event queue: whatever the close brought has run when it is taken.
xdotool mousemove --window "$window" 100 100 click 1
wait_exit "a click did not end the click wait"
grep -qF '[var data="$closes"(1) name="counted"]' "$work/stdout" ||
    fail "one close ran the handler $(grep -o 'closes"([0-9]*' "$work/stdout" | tail -n1 | tr -dc 0-9) times"

for signal in TERM INT HUP; do
    rm -rf "$work/game/saves"
    launch_game "$1"
    wait_for '[var data="waiting" name="phase"]' || fail "SIG$signal: the game did not reach its click wait"
    kill -s "$signal" "$game_pid"
    wait_exit "SIG$signal did not end a game that takes the close button"
    grep -qF 'main.iet(9)' "$work/stdout" && fail "SIG$signal ran the close button's handler"
    for file in saveg.dat system.dat; do
        [ "$(head -c 3 "$work/game/saves/$file" 2>/dev/null)" = QZV ] || fail "SIG$signal: no exit save in saves/$file"
    done
done
echo "ok: one close runs its handler once; SIGTERM, SIGINT and SIGHUP end the game with its exit save"
