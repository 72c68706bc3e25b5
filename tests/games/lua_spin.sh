#!/usr/bin/env bash
# A Lua function that never returns holds the main thread: a termination request still ends the call (with
# a log line saying so) and the game, through its exit path, with status 0 and its exit save written; the
# exit save's onSave handler, which never returns either, is ended as well.
#   lua_spin.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" lua-spin "$2"

"$exe" "$game" >"$work/out" 2>&1 &
pid=$!
spinning() { grep -q 'Lua: spinning' "$work/out"; }
wait_until spinning || fail "the game did not reach its spinning Lua call"

kill -TERM "$pid"
game_ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_until game_ended
if kill -0 "$pid" 2>/dev/null; then
    fail "the spinning Lua call held off the termination request"
else
    wait "$pid"
    status=$?
    pid=
    [ "$status" = 0 ] || fail "exit status $status"
fi
grep -q 'calllua.*Lua call ended after [0-9]* ms: the game is asked to end' "$work/out" ||
    fail "no log line of the ended call"
grep -q 'onSave spin: .*Lua call ended after [0-9]* ms: the game is asked to end' "$work/out" ||
    fail "no log line of the ended onSave handler"
for file in autosave.dat saveg.dat system.dat; do
    [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "no exit save in saves/$file"
done

if [ "$failed" = 1 ]; then
    echo "--- output"
    tail -n 40 "$work/out"
    exit 1
fi
echo "ok: a termination request ends a Lua call that never returns, and the game with its exit save"
