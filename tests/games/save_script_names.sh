#!/usr/bin/env bash
# A save names scripts outside the game folder (a macro file, a waiting jump by "..", a waiting call from the
# root) and holds a waiting download: loaded in a new process, none of them runs, and the log says why.
#   save_script_names.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-script-names "$2"
sed -i "s|@WORK@|$work|" "$game/main.iet"

run_game_once saved
expect_line saved '[save file="slot1.dat"]'
expect_line saved '[var data="$g.saved"(1) name="check"]'

# The script the save names, there now: its Lua leaves a mark beside the game folder as soon as it is loaded.
mkdir "$work/outside"
write_marking_script "$work/outside/evil.iet" "$work/evil_ran"

run_game_once loaded
expect_line loaded '[load file="slot1.dat"]'
expect_line loaded "saved game names a script outside the game folder and its packs, not loaded: ../outside/evil.iet"
expect_line loaded "saved game names a script outside the game folder and its packs, not loaded: $work/outside/evil.iet"
expect_line loaded "a saved game brought this tag back; it reaches past the game's own folder, not run"
expect_line loaded '[var data="$g.saved"(1) name="check"]'
[ -e "$work/evil_ran" ] && fail "the script outside the game folder was loaded and its Lua ran"
grep -qF 'data="evil' "$work/loaded" && fail "the script outside the game folder ran"

finish_runs save_script_names saved loaded
