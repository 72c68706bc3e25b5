#!/usr/bin/env bash
# A game of 320 x 180 whose window grows to the 640 x 480 desktop (full screen), on the GPU renderer and on
# the software renderer: the bands above and below the picture show the side picture repeated from each
# band's corner, the dialog's text is drawn at the window's own pixels (not at the game's and scaled up), and
# a message scrolled to its end in the window is still there after a round trip through full screen, where
# it needed no scroll bar.
# Usage: fullscreen_dialog_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

# The side picture, 8 x 8: four rows of green over four of magenta.
game_copy_hook() {
    convert -size 8x8 xc:'#00FF00' -fill '#FF00FF' -draw 'rectangle 0,4 7,7' "$work/game/side.png"
}

# The window at the desktop's size, as a window manager gives a full-screen window (the test's X server has
# none), or back at the game's size.
full_screen() { xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 640 480; }
windowed() { xdotool windowsize --sync "$window" 320 180; }

# How many pairs of horizontally neighbouring pixels, the first at an even x, differ in the window's
# rectangle WxH+X+Y (X even). A picture of half the size scaled up twice makes every such pair alike.
split_pairs() {
    import -window "$window" -crop "$1" +repage -depth 8 txt:- 2>/dev/null |
        awk -F'[,: ]+' '/^[0-9]/ { colour[$1, $2] = $0 ~ /#/ ? substr($0, index($0, "#"), 7) : ""; if ($1 > w) w = $1; if ($2 > h) h = $2 }
            END { n = 0; for (y = 0; y <= h; ++y) for (x = 0; x < w; x += 2) if (colour[x, y] != colour[x + 1, y]) ++n; print n }'
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    # The eleven lines in the 320 x 180 window: 257 x 154 from (31, 25), below its caption, four lines from
    # y 37, twenty apart, and the bar from (259, 37) down to 123. Stepped to its end by the arrow (seven
    # lines), the last line's squares show at (150, 107).
    wait_for 'main.iet(15): [calllua' || fail "$renderer: the long message did not open"
    local square=150,107
    wait_colours "F0F0F0" 0 $square || fail "$renderer: the long message's fourth line shows $seen"
    xdotool mousemove --window "$window" 267 115 click --repeat 7 --delay 50 1
    wait_colours "000000" 0 $square || fail "$renderer: the track did not scroll to the last line: $seen"
    # In full screen all eleven lines show, without a bar: the last one at (320, 318).
    full_screen
    wait_colours "000000" 0 320,318 || fail "$renderer: in full screen the last line shows $seen"
    windowed
    wait_colours "000000" 0 $square || fail "$renderer: back in the window the message lost its place: $seen"
    xdotool key Return
    wait_for '[var data="fullscreen" name="phase"]' || fail "$renderer: the long message was not answered"

    # Full screen: the picture scaled twice between bands of 60 above and below, each band starting with
    # the side picture's green rows; the dialog of 240 x 88 centred at (200, 196), OK from (212, 240).
    wait_for 'main.iet(18): [dialog' || fail "$renderer: the dialog did not open"
    full_screen
    wait_colours "00FF00 FF00FF 00FF00 FF00FF FFFFFF F0F0F0 E1E1E1" 3 10,1 630,6 10,420 630,426 10,100 204,200 \
        216,244 || fail "$renderer: the bands, the picture and the dialog show $seen"
    # Inside the OK button, past its frame: the letters' edges fall on single pixels.
    local split
    split=$(split_pairs 88x24+216+244)
    [ "${split:-0}" -gt 0 ] || fail "$renderer: the dialog's text is drawn at the game's pixels and scaled up"
    sleep 0.6
    xdotool mousemove --window "$window" 220 256 click 1
    wait_for 'main.iet(19): [caption data="$ok"(1)]' || fail "$renderer: OK did not answer"
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: in full screen the side picture fills the bands, the dialog is sharp, and a message keeps its place"
