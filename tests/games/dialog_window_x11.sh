#!/usr/bin/env bash
# The text-input dialog and the ime field as the player meets them in the window, on the GPU renderer and on
# the software renderer: the scroll bar of a message longer than the window brings its last line into view by
# its arrow, its track, the wheel and a dragged thumb; a dialog open while the window is made larger, or
# switched out of full screen with Alt+Enter (under a window manager), is centred in the window as it is now
# and answers there; the field and the dialog's line edit at their caret (Left, End, Home, Delete) and paste
# with Ctrl+V; and a second dialog asked for from Lua while one is up leaves the first one's answer and the
# script alone.
# Usage: dialog_window_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
command -v openbox >/dev/null && command -v wmctrl >/dev/null && command -v xprop >/dev/null || {
    echo "skipped: openbox, wmctrl or xprop is not installed"
    exit 77
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    # The eleven-line message in the 320 x 240 window: 257 x 214 from (31, 25), below its caption, which stays
    # inside the window; seven lines from y 37, twenty apart, and the bar from (259, 37) down to 183: arrows
    # of 17, its thumb 71 long on a travel of 41 for four lines. The last line's squares show at (150, 167)
    # only once the message is scrolled to its end; the caption's blue shows at the window's top.
    wait_for 'main.iet(28): [calllua' || fail "$renderer: the long message did not open"
    local thumbTop=267,70 thumbLow=267,160 square=150,167 caption=150,8
    wait_colours "C2C2C2 E9E9E9 F0F0F0 2B579A" 0 $thumbTop $thumbLow $square $caption ||
        fail "$renderer: the long message's thumb, track, seventh line and caption show $seen"
    xdotool mousemove --window "$window" 267 175 click 1
    xdotool mousemove --window "$window" 267 155 click 1
    wait_colours "E9E9E9 C2C2C2 000000" 0 $thumbTop $thumbLow $square ||
        fail "$renderer: the arrow and the track did not scroll to the last line: $seen"
    # Three lines back: the thumb covers its first place again.
    xdotool mousemove --window "$window" 150 100 click 4
    wait_colours "C2C2C2 F0F0F0" 0 $thumbTop $square || fail "$renderer: the wheel did not scroll back: $seen"
    xdotool mousemove --window "$window" 267 80 mousedown 1 mousemove --window "$window" 267 130 \
        mousemove --window "$window" 267 180 mouseup 1
    wait_colours "C2C2C2 000000" 0 $thumbLow $square || fail "$renderer: dragging the thumb did not scroll: $seen"
    xdotool key Return
    wait_for '[var data="resize" name="phase"]' || fail "$renderer: the long message was not answered"

    # The dialog of 240 x 88 opened in the small window, which is then made 640 x 480: centred at (200, 196),
    # OK from (212, 240).
    wait_for 'main.iet(30): [dialog' || fail "$renderer: the dialog before the resize did not open"
    xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 640 480
    wait_colours "F0F0F0 E1E1E1 E1E1E1" 3 204,200 216,244 336,244 ||
        fail "$renderer: after the resize the dialog's face and buttons show $seen"
    sleep 0.6
    xdotool mousemove --window "$window" 220 256 click 1
    wait_for 'main.iet(31): [caption data="$ok"(1)]' || fail "$renderer: OK at its new place did not answer"

    # Full screen and back under a window manager: the dialog opened in full screen (640 x 480) is centred
    # again in the 320 x 240 window. The dialog keeps Alt+Enter from the game's window: the script switches
    # back two seconds after it opens.
    wait_for '[var data="fullscreen" name="phase"]' || fail "$renderer: the full-screen phase did not start"
    xdotool windowsize --sync "$window" 320 240
    start_window_manager
    # openbox frames the window that is already there before the focus can go to it.
    wait_until window_framed || fail "$renderer: openbox did not frame the window"
    focus_window
    xdotool key alt+Return
    wait_window_width 640 || fail "$renderer: Alt+Enter did not make the window full screen"
    xdotool key x
    wait_for 'main.iet(35): [dialog' || fail "$renderer: the dialog in full screen did not open"
    # The dialog takes no answer in its first half second, which a quick machine can still be in after the
    # two switches below: it is counted from when the dialog shows, which comes after its opening.
    wait_colours "F0F0F0" 3 204,200 || fail "$renderer: the dialog in full screen shows $seen"
    sleep 0.6
    xdotool key alt+Return
    wait_window_width 320 || fail "$renderer: the script did not bring the window back"
    grep -qF 'main.iet(36)' "$work/stdout" && fail "$renderer: Alt+Enter answered the dialog"
    wait_colours "F0F0F0 E1E1E1" 3 44,80 56,124 || fail "$renderer: back in the window the dialog shows $seen"
    xdotool mousemove --window "$window" 60 136 click 1
    wait_for 'main.iet(36): [caption data="$ok2"(1)]' || fail "$renderer: OK back in the window did not answer"
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
    focus_window

    # The field, then the dialog's line: typed, edited at the caret, pasted into.
    # Return decides once the field has been up a second: counted from when the white field shows in the
    # window, which comes after it is made.
    wait_for 'main.iet(37): [ime' || fail "$renderer: the field did not open"
    wait_colours "FFFFFF" 3 120,32 || fail "$renderer: the field shows $seen, not white"
    sleep 1.1
    xdotool type a
    xdotool type c
    xdotool key Left
    xdotool type b
    xdotool key End
    xdotool type d
    xdotool key Home Delete Return
    wait_for 'main.iet(38): [caption data="$name"(bcd)]' || fail "$renderer: the field did not edit to bcd"
    wait_for 'main.iet(40): [dialog' || fail "$renderer: the dialog with a line did not open"
    wait_dialog_can_answer || fail "$renderer: the dialog with a line did not show"
    xdotool key Left
    xdotool type b
    xdotool key End
    xdotool type d
    xdotool key Home Delete ctrl+v Return
    wait_for 'main.iet(41): [caption data="$name2"(XYbcd)]' || fail "$renderer: the dialog's line did not edit to XYbcd"

    # The first dialog's Return answers into its own variable, and the script goes on to the end.
    wait_for 'main.iet(43): [dialog' || fail "$renderer: the first of two dialogs did not open"
    wait_for 'ダイアログを開けませんでした' || fail "$renderer: the second dialog was not refused"
    wait_dialog_can_answer || fail "$renderer: the first of two dialogs did not show"
    xdotool key Return
    wait_for 'main.iet(44): [caption data="$a"(1)]' || fail "$renderer: the first dialog's answer was lost"
    end_on_renderer
}

# Waits for the game's window to be width pixels wide.
window_width_is() {
    [ "$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')" = "$1" ]
}
wait_window_width() { wait_until window_width_is "$1"; }
window_framed() { xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = '; }

exe=$1
source_game=$2
on_both_renderers play
echo "ok: the dialog's scroll bars, its place as the window changes, editing at the caret and one dialog at a time"
