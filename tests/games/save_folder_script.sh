#!/usr/bin/env bash
# A save holds a chapter variable and a waiting jump that name "save/evil", a script put into the save folder
# beside the save: loaded in a new process, the game's own [jump file=$f.chapter] and the waiting jump leave
# it unloaded, its Lua never runs, and the log says why. On the software and the GPU renderer.
#   save_folder_script.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-folder-script "$2"
pristine=$work/pristine
cp -r "$game" "$pristine"

# The GPU run first, on whatever the environment allows (the sanitized stage keeps GL off), then software.
for renderer in gpu software; do
    rm -rf "$game" "$work/evil_ran"
    cp -r "$pristine" "$game"
    [ "$renderer" = software ] && export TOLVANE_DISABLE_GL=1

    run_game_once "saved-$renderer"
    expect_line "saved-$renderer" '[save file="slot1.dat"]'
    [ -f "$game/save/slot1.dat" ] || fail "$renderer: no save in the save folder"

    # The script the save names, copied in beside it: its Lua leaves a mark as soon as it is loaded.
    write_marking_script "$game/save/evil.iet" "$work/evil_ran"

    run_game_once "loaded-$renderer"
    expect_line "loaded-$renderer" '[load file="slot1.dat"]'
    expect_line "loaded-$renderer" '[jump file="save/evil"'
    expect_line "loaded-$renderer" "script in the save folder, not loaded: save/evil.iet"
    expect_line "loaded-$renderer" '[var data="$g.saved"(1) name="check"]'
    [ "$(grep -cF "script in the save folder, not loaded: save/evil.iet" "$work/loaded-$renderer")" -ge 2 ] ||
        fail "$renderer: the waiting jump and the game's own jump are not both refused"
    [ -e "$work/evil_ran" ] && fail "$renderer: the script in the save folder was loaded and its Lua ran"
    grep -qF 'data="evil' "$work/loaded-$renderer" && fail "$renderer: the script in the save folder ran"
done

finish_runs save_folder_script saved-gpu loaded-gpu saved-software loaded-software
