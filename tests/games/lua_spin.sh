#!/usr/bin/env bash
# Lua that never returns holds the main thread: a termination request still ends it (with a log line saying
# so) and the game, through its exit path, with status 0 and its exit save written. One game per case:
#   main.iet       a loop in a called function, and an exit save whose onSave handler loops too
#   pattern.iet    the string library's matcher backtracking for years in C
#   finalizer.iet  a finalizer (__gc) that loops as the Lua state closes after the exit saves
#   lua_spin.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" lua-spin "$2"

# case | the line that says the game is in its Lua | the lines that say what was ended (| separated)
cases=(
    "main|Lua: spinning|calllua.*Lua call ended after [0-9]* ms: the game is asked to end|onSave spin: .*Lua call ended after [0-9]* ms: the game is asked to end"
    "pattern|Lua: spinning|calllua.*Lua call ended after [0-9]* ms: the game is asked to end"
    "finalizer|Lua: waiting with a finalizer|Lua finalizers still ran [0-9]* ms into the close of the Lua state; ended"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$entry"
    name=${fields[0]} ready=${fields[1]} endings=("${fields[@]:2}")
    rm -rf "$game" && cp -r "$2" "$game" && cp "$2/$name.iet" "$game/main.iet"
    out=$work/$name
    "$exe" "$game" >"$out" 2>&1 &
    pid=$!
    in_lua() { grep -qs "$ready" "$out"; }
    wait_until in_lua || fail "$name: the game did not reach its Lua"

    kill -TERM "$pid"
    game_ended() { ! kill -0 "$pid" 2>/dev/null; }
    wait_until game_ended
    if kill -0 "$pid" 2>/dev/null; then
        fail "$name: the Lua held off the termination request"
        kill -KILL "$pid"
    else
        wait "$pid"
        status=$?
        [ "$status" = 0 ] || fail "$name: exit status $status"
    fi
    pid=
    for line in "${endings[@]}"; do
        grep -q "$line" "$out" || fail "$name: no log line matching: $line"
    done
    for file in autosave.dat saveg.dat system.dat; do
        [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "$name: no exit save in saves/$file"
    done
done

finish_runs "a termination request ends Lua that never returns, and the game with its exit save" main pattern finalizer
