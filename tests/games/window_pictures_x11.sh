#!/usr/bin/env bash
# What the window shows, read back from the X server, on the GPU renderer (Mesa's llvmpipe) and on the
# software renderer: a layer edited in place by lyedit shows the edit although nothing else changed; a
# screenshot of an empty page is black, not the picture of an earlier capture; a crossfade into an empty page
# darkens step by step; 8-bit gray PNG and one-component JPEG images show gray.
# Usage: window_pictures_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

game_copy_hook() {
    convert -size 160x240 xc:'#808080' -define png:color-type=0 -depth 8 "$work/game/gray.png" &&
        convert -size 160x240 xc:'#808080' -colorspace Gray -type Grayscale -quality 100 "$work/game/gray.jpg"
}

click() {
    xdotool mousemove --window "$window" 10 10 click 1
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    wait_for '[var data="edited" name="phase"]' || fail "$renderer: the scene did not reach the edit"
    wait_colours "00FFFF 00FFFF" 0 10,10 300,220 ||
        fail "$renderer: the layer edited by lyedit still shows $seen in the window, not cyan"
    click

    wait_for '[var data="fading" name="phase"]' || fail "$renderer: the crossfade did not start"
    # Half-way through the fade the green is about half as bright; a picture that stays full green and jumps
    # to black at the end fails. A loaded machine looks at the window seldom: the fade takes forty seconds, so
    # that its middle lasts many looks, and a click ends it once the middle has been seen.
    local darkened= deadline=$((SECONDS + wait_limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        seen=$(window_colours 160,120)
        local green
        green=$(colour_channel "$seen" 2)
        if [ "${seen:0:2}" = 00 ] && [ "${seen:4:2}" = 00 ] && [ "$green" -ge 32 ] && [ "$green" -le 208 ]; then
            darkened=1
            break
        fi
        grep -qF '[var data="faded" name="phase"]' "$work/stdout" && break
        sleep 0.1
    done
    [ -n "$darkened" ] || fail "$renderer: the crossfade into an empty page never showed a darkened green (last $seen)"
    click
    wait_for '[var data="faded" name="phase"]' || fail "$renderer: a click did not end the crossfade"
    # The screenshots taken before the fade are looked at after it, so that the looks at the window begin
    # as the fade does.
    [ "$(file_colour saves/red.png 100,100)" = FF0000 ] || fail "$renderer: the first screenshot is not red"
    [ "$(file_colour saves/empty.png 100,100)" = 000000 ] ||
        fail "$renderer: the screenshot of an empty page is $(file_colour saves/empty.png 100,100), not black"

    wait_for '[var data="gray" name="phase"]' || fail "$renderer: the gray images were not shown"
    wait_colours "808080 808080 808080 808080" 2 10,10 150,230 170,10 310,230 ||
        fail "$renderer: the gray PNG and JPEG show $seen, not gray"
    click
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: the window shows edited layers, empty captures, crossfades and gray images on both renderers"
