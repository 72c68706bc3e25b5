#!/usr/bin/env bash
# A Lua function that never returns holds the main thread: a signal that ends the game (SIGTERM, SIGINT,
# SIGHUP) still ends the call (with a log line saying so) and the game, through its exit path, with status 0
# and its exit save written; the exit save's onSave handler, which never returns either, is ended as well.
#   lua_spin.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" lua-spin "$2"

# Every signal that ends the game: a service manager's or a shutdown's, Ctrl+C's, a closed terminal's.
for signal in TERM INT HUP; do
    rm -rf "$game/saves"
    out=$work/out.$signal
    # A script's background job ignores SIGINT; the game takes it as it would from a terminal.
    env --default-signal=INT "$exe" "$game" >"$out" 2>&1 &
    pid=$!
    spinning() { grep -q 'Lua: spinning' "$out"; }
    wait_until spinning || fail "SIG$signal: the game did not reach its spinning Lua call"

    kill -s "$signal" "$pid"
    game_ended() { ! kill -0 "$pid" 2>/dev/null; }
    wait_until game_ended
    if kill -0 "$pid" 2>/dev/null; then
        fail "SIG$signal: the spinning Lua call held off the request"
        kill -KILL "$pid"
        wait "$pid"
        pid=
        continue
    fi
    wait "$pid"
    status=$?
    pid=
    [ "$status" = 0 ] || fail "SIG$signal: exit status $status"
    grep -q 'calllua.*Lua call ended after [0-9]* ms: the game is asked to end' "$out" ||
        fail "SIG$signal: no log line of the ended call"
    grep -q 'onSave spin: .*Lua call ended after [0-9]* ms: the game is asked to end' "$out" ||
        fail "SIG$signal: no log line of the ended onSave handler"
    for file in autosave.dat saveg.dat system.dat; do
        [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "SIG$signal: no exit save in saves/$file"
    done
    if [ "$failed" = 1 ]; then
        echo "--- SIG$signal output"
        tail -n 40 "$out"
        exit 1
    fi
done

echo "ok: SIGTERM, SIGINT and SIGHUP end a Lua call that never returns, and the game with its exit save"
