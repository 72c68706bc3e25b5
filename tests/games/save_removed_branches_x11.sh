#!/usr/bin/env bash
# A group deleted with the layered message layer hosted in it, and a scene a rename replaced, stay gone after
# a load from a fresh start; the game, saved at a click wait as its window closed and loaded with type=0,
# waits for that click again. Real input under Xvfb, on both renderers.
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
play() { # renderer
    start_on_renderer "$exe" "$source_game" "$1"
    wait_for 'main.iet(27): [@]' || fail "$1: the first run did not reach its click wait"
    xdotool key alt+F4
    wait_exit "$1: the first run did not end"
    [ -f "$work/game/saves/autosave.dat" ] || fail "$1: closing the window saved nothing"
    launch_game "$exe"
    wait_for '[load file="autosave.dat" type="0"]' || fail "$1: the second run did not load the save"
    # The loaded screen is drawn (the new scene's green, away from the places the removed branches held).
    wait_colours "00FF00" 8 300,230 || fail "$1: the loaded screen shows $seen, not the new scene"
    grep -qF 'name="clicked"' "$work/stdout" && fail "$1: the loaded game went past its click wait"
    xdotool mousemove --window "$window" 160 120 click 1
    wait_for 'name="clicked"' || fail "$1: the click did not end the loaded game's wait"
    # What the player sees: the screen after the load is the one at the save.
    local differ
    differ=$(compare -metric AE "$work/game/saves/saved.png" "$work/game/saves/loaded.png" null: 2>&1)
    [ "$differ" = 0 ] || fail "$1: the screen after the load differs from the one at the save: $differ"
    end_on_renderer
}
exe=$1 source_game=$2
on_both_renderers play
echo "ok: removed branches stay removed, and the saved click wait holds, after a load"
