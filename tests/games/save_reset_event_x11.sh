#!/usr/bin/env bash
# A click reaction set by setonclick and taken away by lyevent's reset stays away after a load from a fresh
# start, while the other button's reaction comes back; real clicks under Xvfb, on both renderers.
source "$(dirname "$0")/x11_session.sh"
play() { # renderer
    start_on_renderer "$exe" "$source_game" "$1"
    wait_for 'main.iet(19): [stop]' || fail "$1: the first run did not save"
    xdotool key alt+F4
    wait_exit "$1: the first run did not end"
    launch_game "$exe"
    wait_for '[load file="slot1.dat" type="0"]' || fail "$1: the second run did not load the slot"
    wait_for 'main.iet(22): [stop]' || fail "$1: the loaded game did not reach its stop"
    # The red button first: once the green one's reaction has run, the red click has been dealt with.
    xdotool mousemove --window "$window" 50 50 click 1
    xdotool mousemove --window "$window" 200 50 click 1
    wait_for '[var data="green" name="clicked"]' || fail "$1: the green button's reaction did not come back"
    grep -qF '[var data="red" name="clicked"]' "$work/stdout" && fail "$1: the reset reaction came back"
    xdotool key alt+F4
    end_on_renderer
}
exe=$1 source_game=$2
on_both_renderers play
echo "ok: a reset click reaction stays away after a load"
