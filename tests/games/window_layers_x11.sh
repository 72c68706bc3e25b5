#!/usr/bin/env bash
# What the window shows where a layer lets what lies below show through, read back from the X server on the
# GPU renderer (Mesa's llvmpipe) and on the software renderer: opaque pictures (RGB PNG, JPEG, gray PNG)
# turned by 30 degrees leave the corners of their boxes to the background; a half-transparent page alone is
# captured as the window shows it, and a crossfade into one never shows it brighter than it ends; a homing
# click-wait glyph fades in and out by its tween while nothing else moves.
# Usage: window_layers_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

game_copy_hook() {
    convert -size 80x80 xc:'#FF0000' -define png:color-type=2 "$work/game/red.png" &&
        convert -size 80x80 xc:'#00FF00' -quality 100 "$work/game/green.jpg" &&
        convert -size 80x80 xc:'#808080' -define png:color-type=0 -depth 8 "$work/game/gray.png"
}

click() {
    xdotool mousemove --window "$window" 300 230 click 1
}

# Looks at the glyph once more; true once its lightest and darkest looks are far enough apart.
glyph_swung() {
    local green
    seen=$(window_colours 130,115)
    [ -n "$seen" ] || return 1
    green=$(colour_channel "$seen" 2)
    [ "$lightest" = 0 ] && [ "$green" = 0 ] && return 1
    [ "$green" -gt "$lightest" ] && lightest=$green
    [ "$green" -lt "$darkest" ] && darkest=$green
    [ $((lightest - darkest)) -ge 96 ]
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    wait_for '[var data="turned" name="phase"]' || fail "$renderer: the turned pictures were not shown"
    # Each picture's centre, then a corner of its box outside the turned square.
    wait_colours "FF0000 00FF00 808080 0000FF 0000FF 0000FF" 3 60,120 160,120 260,120 12,72 112,72 212,72 ||
        fail "$renderer: the turned pictures and their corners show $seen, not each colour and blue around"
    click

    wait_for '[var data="fading" name="phase"]' || fail "$renderer: the crossfade did not start"
    # Red at half fades into blue at half: red and blue together stay at about 128 all the way; a source
    # drawn opaque brightens the blue towards FF before it drops to 80 at the end. A loaded machine looks at
    # the window seldom: the fade takes forty seconds, so that its middle lasts many looks, and a click ends
    # it once the middle has been seen.
    local faded= midway= deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        seen=$(window_colours 160,120)
        local red blue
        red=$(colour_channel "$seen" 0)
        blue=$(colour_channel "$seen" 4)
        [ $((red + blue)) -le 150 ] || fail "$renderer: the crossfade into half-transparent blue shows $seen"
        if [ -z "$midway" ] && [ "$red" -ge 32 ] && [ "$blue" -ge 32 ]; then
            midway=1
            click
        fi
        grep -qF '[var data="faded" name="phase"]' "$work/stdout" && faded=1 && break
        sleep 0.05
    done
    [ -n "$faded" ] || fail "$renderer: the crossfade did not end"
    [ -n "$midway" ] || fail "$renderer: the crossfade was never seen half-way"
    # The screenshot taken before the fade is looked at after it, so that the looks at the window begin as
    # the fade does.
    local half
    half=$(file_colour saves/half.png 100,100)
    close_colours 800000 "$half" 2 ||
        fail "$renderer: the screenshot of red at half opacity is $half, not 800000 as in the window"
    wait_colours "000080" 2 160,120 || fail "$renderer: the half-transparent blue page shows $seen, not 000080"
    click

    wait_for '[var data="glyph" name="phase"]' || fail "$renderer: the glyph was not shown"
    # The glyph's white swings between full and none every second: the window must show it lighter and
    # darker, not one opacity held. The swing counts from the first look that shows any of the glyph, so
    # that the blue before it shows is not taken for its dark end.
    lightest=0 darkest=255
    wait_until glyph_swung
    [ $((lightest - darkest)) -ge 96 ] ||
        fail "$renderer: the fading glyph stays between green $darkest and $lightest in the window"
    click
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: turned opaque pictures, half-transparent captures and crossfades, and a fading glyph show on both renderers"
