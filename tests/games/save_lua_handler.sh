#!/usr/bin/env bash
# A game whose Lua handlers are functions of the scene's own script is saved in one run and loaded from a
# fresh start in the next: the handler names come back with the slot, onLoad runs and onEnterFrame goes on.
#   save_lua_handler.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-lua-handler "$2"
run() { # run NAME: output goes to $work/NAME
    cp "$game/start.iet" "$game/main.iet"
    run_game_once "$1"
}

run saved
expect_line saved '[var data="$framesran"(yes) name="check"]'
run loaded
expect_line loaded '[load file="slot1.dat"]'
expect_line loaded '[var data="$loadedfrom"(slot1.dat) name="check"]'
expect_line loaded '[var data="$framesran"(yes) name="check"]'
grep -qF "dropped" "$work/loaded" && fail "the load dropped a handler the scene's script defines"

finish_runs save_lua_handler saved loaded
