#!/usr/bin/env bash
# A game of 320 x 180 whose window is made 640 x 480, on the GPU renderer and on the software renderer, with a
# one-channel side picture (a gray PNG, then a gray JPEG): the bands above and below the picture show it
# repeated from each band's corner, in gray, where they showed whatever the band's fresh pixels held.
# Usage: side_picture_gray_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

# The side picture, 8 x 8 and gray. The PNG: four rows of 40 over four of C0. The JPEG: flat 80, which the
# encoder keeps at quality 100.
game_copy_hook() {
    if [ "$side_kind" = png ]; then
        convert -size 8x8 xc:'#404040' -fill '#C0C0C0' -draw 'rectangle 0,4 7,7' -colorspace Gray -depth 8 \
            -define png:color-type=0 "$work/game/side.png"
    else
        convert -size 8x8 xc:'#808080' -colorspace Gray -type Grayscale -quality 100 "$work/game/side.jpg" &&
            sed -i 's/^SIDE_PICTURE=.*/SIDE_PICTURE=side.jpg/' "$work/game/system.ini"
    fi
}

play() {
    local renderer=$1 expected
    for side_kind in png jpg; do
        start_on_renderer "$exe" "$source_game" "$renderer"
        wait_for '[var data="shown" name="phase"]' || fail "$renderer $side_kind: the game did not start"
        # The test's X server has no window manager: the test sizes the window, as a player would.
        xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 640 480
        # The picture scaled twice between bands of 60 above and below, each starting at its top-left corner.
        if [ "$side_kind" = png ]; then
            expected="404040 C0C0C0 404040 C0C0C0 FFFFFF"
        else
            expected="808080 808080 808080 808080 FFFFFF"
        fi
        wait_colours "$expected" 3 10,1 630,6 10,421 630,426 10,100 ||
            fail "$renderer $side_kind: the bands and the picture show $seen, not $expected"
        xdotool key Return
        end_on_renderer
    done
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: a gray side picture, PNG or JPEG, fills the bands on both renderers"
