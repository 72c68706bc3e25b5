#!/usr/bin/env bash
# Message layers in branches that lyrename then moves, one hosted in a group and one named inside a colour
# layer, are saved in one run and loaded from a fresh start in the next, on each renderer: the load finds them
# under their new paths and replays their places and text there, and shows the screen shown at the save.
#   save_renamed_message_layer.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-renamed-message-layer "$2"

for renderer in gpu software; do
    # Each renderer starts from the game as shipped, with no save and no saved variables.
    rm -rf "$game" && cp -r "$2" "$game"
    [ "$renderer" = software ] && export TOLVANE_DISABLE_GL=1
    run_game_once "saved-$renderer"
    run_game_once "loaded-$renderer"
    loaded=loaded-$renderer
    expect_line "saved-$renderer" '[var data="$s.current_message_layer"(panel.m) name="renamed"]'
    expect_line "$loaded" '[load file="slot1.dat" type="0"]'
    expect_line "$loaded" '[var data="$s.current_message_layer"(panel.m) name="hosted"]'
    expect_line "$loaded" '[var data="$pages.size"(1) name="pagesize"]'
    expect_line "$loaded" '[var data="$s.current_message_layer"(win.m) name="check"]'
    grep -F '指定されたレイヤーが見つかりません' "$work/$loaded" &&
        fail "$loaded: the load did not find a moved message layer"
    # What the player sees: the screen after the load is the screen at the save, the text of win.m on it.
    saved=$game/saves/saved.png
    [ "$(convert "$saved" -alpha off -crop 40x40+40+30 -format '%[fx:maxima]' info: 2>&1)" = 1 ] ||
        fail "$renderer: the screen at the save shows no text of win.m"
    differ=$(compare -metric AE "$saved" "$game/saves/loaded.png" null: 2>&1)
    [ "$differ" = 0 ] || fail "$renderer: the screen after the load differs from the one at the save: $differ"
done

finish_runs save_renamed_message_layer saved-gpu loaded-gpu saved-software loaded-software
