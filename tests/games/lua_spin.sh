#!/usr/bin/env bash
# Lua that never returns holds the main thread: a signal that ends the game (SIGTERM, SIGINT, SIGHUP) still
# ends it (with a log line saying so) and the game, through its exit path, with status 0 and its exit save
# written. One game per case:
#   main.iet       a loop in a called function, and an exit save whose onSave handler loops too
#   pattern.iet    the string library's matcher backtracking for years in C
#   finalizer.iet  a finalizer (__gc) that loops as the Lua state closes after the exit saves
#   deep_pattern.iet  a pattern the matcher refuses as too complex (it would overflow the C stack): the game
#                  goes on, and a termination request ends it as any other
#   lua_spin.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" lua-spin "$2"

# case | signal | the line that says the game is in its Lua | the lines that say what was ended (| separated)
# Every signal that ends the game (a service manager's or a shutdown's, Ctrl+C's, a closed terminal's) over
# the loop; the termination request over the two waits inside C.
cases=(
    "main|TERM|Lua: spinning|calllua.*Lua call ended after [0-9]* ms: the game is asked to end|onSave spin: .*Lua call ended after [0-9]* ms: the game is asked to end"
    "main|INT|Lua: spinning|calllua.*Lua call ended after [0-9]* ms: the game is asked to end|onSave spin: .*Lua call ended after [0-9]* ms: the game is asked to end"
    "main|HUP|Lua: spinning|calllua.*Lua call ended after [0-9]* ms: the game is asked to end|onSave spin: .*Lua call ended after [0-9]* ms: the game is asked to end"
    "pattern|TERM|Lua: spinning|calllua.*Lua call ended after [0-9]* ms: the game is asked to end"
    "finalizer|TERM|Lua: waiting with a finalizer|Lua finalizers still ran [0-9]* ms into the close of the Lua state; ended"
    "deep_pattern|TERM|Lua: went on: 1|Lua: deep pattern: false, .*pattern too complex"
)

runs=()
for entry in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$entry"
    name=${fields[0]} signal=${fields[1]} ready=${fields[2]} endings=("${fields[@]:3}")
    rm -rf "$game" && cp -r "$2" "$game" && cp "$2/$name.iet" "$game/main.iet"
    run=$name.$signal
    runs+=("$run")
    out=$work/$run
    # A script's background job ignores SIGINT; the game takes it as it would from a terminal.
    env --default-signal=INT "$exe" "$game" >"$out" 2>&1 &
    pid=$!
    in_lua() { grep -qs "$ready" "$out"; }
    wait_until in_lua || fail "$run: the game did not reach its Lua"

    end_game_by_signal "$run" "$signal"
    for line in "${endings[@]}"; do
        grep -q "$line" "$out" || fail "$run: no log line matching: $line"
    done
    for file in autosave.dat saveg.dat system.dat; do
        [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "$run: no exit save in saves/$file"
    done
done

finish_runs "a signal that ends the game ends Lua that never returns, and the game with its exit save" "${runs[@]}"
