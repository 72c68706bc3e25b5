#!/usr/bin/env bash
# A Skip key and a Skip button whose events call a label, on a fresh install (no text read before) under Xvfb
# with real input, on the GPU renderer (Mesa's llvmpipe) and on the software renderer: the player reads two
# pages, then the S key (setonpush calling a label of macro.iet) skips them again up to the first text not
# read before; a click goes on, and the button (setonclick calling a label) does the same once more. Each
# label runs there for the first time. The red indicator that the command-skip handlers show and hide is off
# once skipping stops, in the trace and in the window.
# Usage: skip_button_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

indicator_off() {
    [ "$(window_colours 290,30)" = 404040 ]
}

# Skipping stopped before the text of round $1 that was never read, with the indicator hidden after it was
# shown.
skipped_to() {
    local renderer=$1 reached=$2
    wait_for "[var data=\"$reached\" name=\"reached\"]" ||
        fail "$renderer: skipping did not go on through the text read before ($reached)"
    wait_count '[var data="$s.status.commandskip"(0) name="skipping"]' "$3" ||
        fail "$renderer: command skip did not stop before the text not read before ($reached)"
    local last
    last=$(grep -F 'name="skipindicator"]' "$work/stdout" | tail -n1)
    [[ "$last" == *'[var data="off" name="skipindicator"]'* ]] ||
        fail "$renderer: the indicator's last handler was not the one that hides it: $last"
    wait_until indicator_off || fail "$renderer: the indicator shows while command skip is off ($(window_colours 290,30))"
}

click_text() {
    xdotool mousemove --window "$window" 100 120 click 1
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    # The first round is read by clicks.
    wait_count '[var data="one" name="page"]' 1 || fail "$renderer: the first page did not show"
    click_text
    wait_count '[var data="two" name="page"]' 1 || fail "$renderer: a click did not go on"
    click_text
    wait_count '[var data="one" name="page"]' 2 || fail "$renderer: the second round did not start"

    # The S key's label, its first run: skipping starts and runs through both pages read before.
    xdotool key s
    skipped_to "$renderer" first 1

    # On to the third round, where the button skips.
    click_text
    wait_count '[var data="one" name="page"]' 3 || fail "$renderer: the third round did not start"
    xdotool mousemove --window "$window" 280 210 click 1
    skipped_to "$renderer" second 2
    [ "$(grep -cF '[var data="on" name="skipindicator"]' "$work/stdout")" = 2 ] ||
        fail "$renderer: the indicator was not shown once for each start of skipping"

    click_text
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: a Skip key and a Skip button that call a label skip the first time, up to the text not read before"
