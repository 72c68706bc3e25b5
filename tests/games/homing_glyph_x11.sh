#!/usr/bin/env bash
# What the window shows of a click-wait glyph that follows the text, read back from the X server on the GPU
# renderer (Mesa's llvmpipe) and on the software renderer: a frame animation as the glyph plays every frame
# in turn while the game waits, as a video of the window taken with ffmpeg shows; the same layer, a glyph in
# place at the next wait, shows there without a flip; a glyph behind the text of a message layer in a group
# drawn through an intermediate surface shows whole.
# Usage: homing_glyph_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
command -v ffmpeg >/dev/null || {
    echo "skipped: ffmpeg is not installed"
    exit 77
}

# The animation's frames, in their order.
frame_colours="FF0000 00FF00 FFFF00 00FFFF"
game_copy_hook() {
    local name colour
    for name in red:FF0000 green:00FF00 yellow:FFFF00 cyan:00FFFF; do
        colour=${name#*:}
        convert -size 200x100 "xc:#$colour" "$work/game/${name%%:*}.png" || return
    done
}

click() {
    xdotool mousemove --window "$window" 300 230 click 1
}

# Prints how often the colour at x,y of the window changed from one frame of the animation to another in
# three seconds of video at 50 pictures a second, and how many of those changes left a frame out.
frame_changes() {
    ffmpeg -loglevel error -f x11grab -draw_mouse 0 -window_id "$window" -framerate 50 -i "$DISPLAY" -t 3 \
        -vf "crop=1:1:$1:$2" -f rawvideo -pix_fmt rgb24 -y "$work/point.rgb" || return
    od -An -v -tx1 -w3 "$work/point.rgb" | tr -d ' ' | tr a-f A-F |
        awk -v colours="$frame_colours" '
            BEGIN { n = split(colours, c, " "); for (i = 1; i <= n; ++i) frame[c[i]] = i - 1; last = -1 }
            $1 in frame {
                k = frame[$1]
                if (last >= 0 && k != last) { ++changes; if (k != (last + 1) % n) ++skips }
                last = k
            }
            END { print changes + 0, skips + 0 }'
}

# The number of pixels of the window in the colour RRGGBB.
count_colour() {
    import -window "$window" "$work/shot.png" 2>/dev/null || return
    convert "$work/shot.png" -alpha off -fill black +opaque "#$1" -fill white -opaque "#$1" -colorspace gray \
        -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    # Frames of 50 ms: about sixty changes in three seconds, each to the next frame. An idle wait that the
    # glyph does not bound wakes the game every 100 ms and so shows every other frame at best.
    wait_for '[var data="animated" name="phase"]' || fail "$renderer: the animated glyph was not shown"
    local changes skips
    read -r changes skips <<<"$(frame_changes 110 80)"
    [ -n "$changes" ] || fail "$renderer: ffmpeg took no video of the window"
    [ "$changes" -ge 30 ] && [ $((skips * 4)) -le "$changes" ] ||
        fail "$renderer: in three seconds the glyph changed frame $changes times and left a frame out $skips times"
    click

    wait_for '[var data="standing" name="phase"]' || fail "$renderer: the glyph in place was not shown"
    glyph_shows_a_frame() {
        seen=$(window_colours 110,80)
        [[ " $frame_colours " == *" $seen "* ]]
    }
    wait_until glyph_shows_a_frame || fail "$renderer: the glyph in place shows $seen, not a frame of the animation"
    click

    wait_for '[var data="grouped" name="phase"]' || fail "$renderer: the glyph in the group was not shown"
    local count=
    whole_glyph_shows() {
        count=$(count_colour FF00FF)
        [ "$count" = 256 ]
    }
    wait_until whole_glyph_shows || fail "$renderer: the 16 x 16 glyph in the group shows $count pixels in the window"
    click
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: the homing glyph plays every frame, stands in place at the next wait and shows in a group, on both renderers"
