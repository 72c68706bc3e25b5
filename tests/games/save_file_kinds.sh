#!/usr/bin/env bash
# A save file is loaded only as what its name says it is. The global file copied over a slot: loading the
# slot fails with the load message and the game's global variables stay. A slot copied over the global file:
# the next start refuses it and starts the game afresh, its global variables unset.
#   save_file_kinds.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-file-kinds "$2"

run_game_once first
saves=$game/saves
[ -f "$saves/s2" ] && [ -f "$saves/saveg.dat" ] || fail "the first run saved no slot or global file"

cp "$saves/saveg.dat" "$saves/s1"
run_game_once global_as_slot
expect_line global_as_slot '[var data="$g.run"(1) name="check"]'
expect_line global_as_slot "cannot load s1: the file is the global data ('G'), not a slot save ('S')"
expect_line global_as_slot 'ロードできませんでした。ゲームとセーブデータはそのままです。'
expect_line global_as_slot '[var data="$g.run"(2) name="check"]'

cp "$saves/s2" "$saves/saveg.dat"
run_game_once slot_as_global
expect_line slot_as_global "cannot load saveg.dat: the file is a slot save ('S'), not the global data ('G')"
expect_line slot_as_global '[var data="$g.run"(0) name="check"]'

finish_runs save_file_kinds first global_as_slot slot_as_global
