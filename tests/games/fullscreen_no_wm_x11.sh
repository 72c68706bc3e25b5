#!/usr/bin/env bash
# A game of 640 x 360 asks for full screen on a 1600 x 1000 desktop with no window manager, on the GPU
# renderer and on the software renderer: nothing makes its window larger, so the game goes on drawing for
# the window as it is (its picture at its own size, not drawn for the desktop and cut off), and a click on
# the red button hits it.
# Usage: fullscreen_no_wm_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
xvfb_screen=1600x1000x24

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"
    wait_for '[var data="fullscreen" name="phase"]' || fail "$renderer: the game did not ask for full screen"
    read_placement
    [ "$client_width" = 640 ] && [ "$client_height" = 360 ] ||
        fail "$renderer: the window changed without a window manager: $(placement_text)"

    # On the desktop: the red button at the window's (40, 40) to (79, 79), white around it and out to the
    # window's far corner.
    local x=$client_x y=$client_y
    local points=($((x + 60)),$((y + 60)) $((x + 100)),$((y + 60)) $((x + 60)),$((y + 100)) \
        $((x + 630)),$((y + 350)))
    shot_window=root
    wait_colours "FF0000 FFFFFF FFFFFF FFFFFF" 0 "${points[@]}" ||
        fail "$renderer: the window does not show the game at its size: at ${points[*]} saw $seen"
    xdotool mousemove --window "$window" 60 60 click 1
    wait_for '[var data="red" name="phase"]' || fail "$renderer: a click on the red button did not hit it"
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: full screen without a window manager keeps drawing for the window's real size, and clicks hit"
