#!/usr/bin/env bash
# A Lua function that never returns, under a window manager: the window manager's close still ends the call
# (the main thread reads no events while Lua runs), and the close then does what it does without a handler
# in the script: the game ends through its exit path, with its exit save, whose onSave handler, which never
# returns either, is ended too.
# Usage: lua_spin_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
window_manager=1
start_game "$1" "$2"

wait_for 'Lua: spinning' || fail "the game did not reach its spinning Lua call"
wmctrl -i -c "$window"
wait_exit "the spinning Lua call held off the window's close"
grep -q 'calllua.*Lua call ended after [0-9]* ms: the window is asked to close' "$work/stdout" ||
    fail "no log line of the ended call"
grep -q 'onSave spin: .*Lua call ended after [0-9]* ms: the game is asked to end' "$work/stdout" ||
    fail "no log line of the ended onSave handler"
for file in autosave.dat saveg.dat system.dat; do
    [ "$(head -c 3 "$work/game/saves/$file" 2>/dev/null)" = QZV ] || fail "no exit save in saves/$file"
done
echo "ok: the window's close ends a Lua call that never returns, and the game with its exit save"
