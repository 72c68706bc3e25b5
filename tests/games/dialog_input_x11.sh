#!/usr/bin/env bash
# The dialog stands for a window of its own in front of the game's, on the GPU renderer and on the software
# renderer: a click on its OK does not click the layer under it, nor does a button pressed on its face and let
# go after Return closed it, and the Return that answers it is neither pushed for the game nor ends a click
# wait after it; a click on the layer once the dialogs are gone is the game's.
# Usage: dialog_input_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

# The dialog with OK and Cancel, 240 x 88 in the 320 x 240 window: its face from (40, 76), OK from (52, 120).
dialog_shown() { wait_colours "F0F0F0 E1E1E1" 3 45,80 60,124; }

# Fails when the layer under the dialogs took a click.
no_click_beneath() {
    grep -qF 'data="BENEATH"' "$work/stdout" && fail "$renderer: $1 clicked the layer under the dialog"
    return 0
}

play() {
    renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    wait_for 'main.iet(9): [dialog' || fail "$renderer: the first dialog did not open"
    dialog_shown || fail "$renderer: the first dialog shows $seen"
    # The dialog takes no answer in its first half second.
    sleep 0.6
    xdotool mousemove --window "$window" 100 136 click 1
    wait_until grep -qE 'data="(AFTER1|BENEATH)"' "$work/stdout" || fail "$renderer: OK did not answer"
    no_click_beneath "the click on OK"

    wait_for 'main.iet(11): [dialog' || fail "$renderer: the second dialog did not open"
    dialog_shown || fail "$renderer: the second dialog shows $seen"
    sleep 0.6
    xdotool mousemove --window "$window" 60 90 mousedown 1
    xdotool key Return
    wait_until grep -qE 'data="(AFTER2|BENEATH)"' "$work/stdout" || fail "$renderer: Return did not answer"
    no_click_beneath "the press held on the dialog"
    xdotool mouseup 1
    # X ends the wait after the release: what the release did is in the trace before the wait's end.
    wait_for 'main.iet(14): [wait' || fail "$renderer: the wait after the second dialog did not start"
    xdotool key x
    wait_until grep -qE 'data="(AFTER3|BENEATH)"' "$work/stdout" || fail "$renderer: X did not end the wait"
    no_click_beneath "the button let go after the dialog closed"

    wait_for 'main.iet(17): [dialog' || fail "$renderer: the third dialog did not open"
    dialog_shown || fail "$renderer: the third dialog shows $seen"
    sleep 0.6
    xdotool key Return
    wait_for 'main.iet(20): [debugprint' || fail "$renderer: the wait after the third dialog did not end"
    grep -qF 'data="PUSHED"' "$work/stdout" && fail "$renderer: the Return that answered the dialog was pushed"
    grep -qF 'main.iet(20): [debugprint data="$s.clickskip"(0)]' "$work/stdout" ||
        fail "$renderer: the Return that answered the dialog ended the wait after it"
    no_click_beneath "the Return that answered"

    # The game's own click, once the dialogs are gone.
    xdotool mousemove --window "$window" 160 120 click 1
    wait_for 'data="BENEATH"' || fail "$renderer: a click on the layer did not run its handler"
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: the dialog's clicks and keys stay its own"
