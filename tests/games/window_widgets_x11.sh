#!/usr/bin/env bash
# What the window shows of the click-wait glyph and of the engine's own widgets, read back from the X server
# on the GPU renderer (Mesa's llvmpipe) and on the software renderer: a glyph after a line that fills the text
# area without hanging stands below the line, not past its right edge; a dialog whose message is wider than
# the window takes the window's width; and in a window made twice the game's size, the ime tag's field covers
# its place on the scaled game screen and the dialog is centred in the window, where a click on its drawn OK
# button answers it.
# Usage: window_widgets_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    # The text area is (20, 20) 190 wide and the line 20 high: the 16 x 16 glyph below the first character,
    # nothing beside the last.
    wait_for '[var data="glyph" name="phase"]' || fail "$renderer: the text was not printed"
    wait_colours "FF0000 0000FF" 0 28,48 218,28 ||
        fail "$renderer: at the glyph's place below the line and beside it the window shows $seen"
    xdotool key x

    # The dialog is 320 wide and 105 high with its scroll bar, from y 67: its face reaches both edges.
    wait_for 'main.iet(16): [dialog' || fail "$renderer: the first dialog did not open"
    wait_colours "F0F0F0 F0F0F0" 0 4,150 316,150 ||
        fail "$renderer: the dialog with a long message line shows $seen at its sides, not its face"
    sleep 0.6
    xdotool key Return

    wait_for '[var data="resize" name="phase"]' || fail "$renderer: the first dialog was not answered"
    xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 640 480
    wait_colours "0000FF" 0 630,470 || fail "$renderer: the resized window shows $seen in its corner"
    xdotool key x

    # The field (100, 50) 100 x 24 of the game is (200, 100) 200 x 48 of the window; twice that is blue.
    # In software the widgets are drawn into the game-sized picture and scaled with it, which may shift a
    # colour by a step or two.
    wait_for 'main.iet(20): [ime' || fail "$renderer: the field did not open"
    wait_colours "FFFFFF 0000FF 0000FF" 3 380,130 195,124 420,250 ||
        fail "$renderer: inside the field, left of it and at twice its place the window shows $seen"
    sleep 1.1
    xdotool type ab
    xdotool key Return
    wait_for 'main.iet(21): [caption data="$name"(ab)]' || fail "$renderer: the field did not give ab"

    # The dialog of 240 x 88 is centred at (200, 196): OK from (212, 240), Cancel from (332, 240).
    wait_for 'main.iet(22): [dialog' || fail "$renderer: the second dialog did not open"
    wait_colours "F0F0F0 E1E1E1 E1E1E1" 3 204,200 216,244 336,244 ||
        fail "$renderer: the dialog's face and buttons show $seen"
    sleep 0.6
    xdotool mousemove --window "$window" 220 256 click 1
    wait_for 'main.iet(23): [caption data="$ok"(1)]' || fail "$renderer: a click on the drawn OK button did not answer"
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: the glyph, the dialogs and the field where the window must show them, on both renderers"
