#!/usr/bin/env bash
# A quotation whose indent is left open across a page turn, saved on the second page in one run and loaded
# from a fresh start in the next, on each renderer: the loaded page shows its lines where they were at the
# save, indented under the opening bracket.
#   save_open_indent.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-open-indent "$2"

for renderer in gpu software; do
    # Each renderer starts from the game as shipped, with no save and no saved variables.
    rm -rf "$game" && cp -r "$2" "$game"
    [ "$renderer" = software ] && export TOLVANE_DISABLE_GL=1
    run_game_once "saved-$renderer"
    run_game_once "loaded-$renderer"
    loaded=loaded-$renderer
    expect_line "$loaded" '[load file="slot1.dat" type="0"]'
    expect_line "$loaded" '[var data="$s.current_message_layer"(text) name="page"]'
    saved=$game/saves/saved.png
    # The second page's lines start under the first character after the bracket: its first line has text
    # there, and nothing is drawn in the bracket's column at the left of the page.
    [ "$(convert "$saved" -alpha off -crop 20x20+30+10 -format '%[fx:maxima]' info: 2>&1)" = 1 ] ||
        fail "$renderer: the page at the save shows no text after the indent"
    [ "$(convert "$saved" -alpha off -crop 18x60+10+10 -format '%[fx:maxima]' info: 2>&1)" = 0 ] ||
        fail "$renderer: the page at the save is not indented"
    # What the player sees: the screen after the load is the screen at the save.
    differ=$(compare -metric AE "$saved" "$game/saves/loaded.png" null: 2>&1)
    [ "$differ" = 0 ] || fail "$renderer: the screen after the load differs from the one at the save: $differ"
done

finish_runs save_open_indent saved-gpu loaded-gpu saved-software loaded-software
