#!/usr/bin/env bash
# A game whose Lua handler lives in a macro file is saved in one run and loaded from a fresh start in the
# next, before any macro file is read: the handler names come back as saved, and the save handler runs once
# the macro file is read. A saved name that leads to a library's function is refused when it is called.
#   save_macro_lua_handler.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-macro-lua-handler "$2"
run() { # run NAME: output goes to $work/NAME
    cp "$game/start.iet" "$game/main.iet"
    run_game_once "$1"
}

run saved
expect_line saved '[var data="$savedby"(slot2.dat) name="check"]'
run loaded
expect_line loaded '[load file="slot1.dat"]'
expect_line loaded "[Lua] onLoad os.exit: the saved handler names a library function"
expect_line loaded '[var data="$savedby"(slot2.dat) name="check"]'
grep -qF "dropped" "$work/loaded" && fail "the load dropped a handler"

finish_runs save_macro_lua_handler saved loaded
