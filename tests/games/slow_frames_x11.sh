#!/usr/bin/env bash
# A game whose every frame of logic runs past its slot (its onEnterFrame works 20 ms) keeps its picture
# moving, on the GPU renderer (Mesa's llvmpipe) and on the software renderer. The window shows, as its colour,
# the clock of the frame drawn last; pictures read from the X server one after the other must show that clock
# moved on by less than 0.9 s, three times: a picture drawn only when the pacer starts over after a second's
# lag moves on by a second at least. Reading the window takes a while on a loaded machine, so the test waits
# until three such steps were seen rather than judging the first.
# Usage: slow_frames_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

# One more picture read: a step is quick when its clock moved on by less than 0.9 s from the last one read.
quick_steps() {
    local colour
    colour=$(window_colours 32,8)
    [ "${#colour}" = 6 ] || return 1
    local shown=$((16#$colour))
    if [ -n "$last_shown" ] && [ "$shown" != "$last_shown" ] &&
        [ $(((shown - last_shown + 16777216) % 16777216)) -lt 900 ]; then
        quick=$((quick + 1))
    fi
    last_shown=$shown
    [ "$quick" -ge 3 ]
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"
    wait_for '[var data="working" name="phase"]' || fail "$renderer: the game did not start working"
    quick=0 last_shown=
    wait_until quick_steps ||
        fail "$renderer: the picture moved on quickly $quick times in $wait_limit s (last clock $last_shown)"
    kill -TERM "$game_pid"
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: the picture keeps moving while every frame's logic runs past its slot"
