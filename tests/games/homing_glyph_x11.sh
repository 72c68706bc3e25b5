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

# Takes two seconds of video of the colour at x,y of the window at 50 pictures a second and adds to
# $work/steps each step of the animation it shows going on to the frame right after (as "FROM TO", in frame
# numbers); a step that leaves a frame out is not one of them.
note_steps() {
    ffmpeg -loglevel error -f x11grab -draw_mouse 0 -window_id "$window" -framerate 50 -i "$DISPLAY" -t 2 \
        -vf "crop=1:1:$1:$2" -f rawvideo -pix_fmt rgb24 -y "$work/point.rgb" || return
    od -An -v -tx1 -w3 "$work/point.rgb" | tr -d ' ' | tr a-f A-F |
        awk -v colours="$frame_colours" '
            BEGIN { n = split(colours, c, " "); for (i = 1; i <= n; ++i) frame[c[i]] = i - 1; last = -1 }
            $1 in frame {
                k = frame[$1]
                if (last >= 0 && k == (last + 1) % n) print last, k
                last = k
            }' >>"$work/steps"
}

# Whether every frame of the animation has been seen to follow the one before it: an idle wait that the glyph
# does not bound (the game woken every 100 ms for frames of 50) shows every other frame at most, and so never
# the step from an even frame to an odd one. How fast the frames come is the machine's; this only asks that
# each one is given its turn, which a loaded machine shows as surely as a quiet one, only later.
every_step_seen() {
    note_steps "$@"
    [ "$(sort -u "$work/steps" | wc -l)" -ge 4 ]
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

    # Frames of 50 ms, each of which must show after the one before it.
    wait_for '[var data="animated" name="phase"]' || fail "$renderer: the animated glyph was not shown"
    : >"$work/steps"
    wait_until every_step_seen 110 80 ||
        fail "$renderer: the glyph went on to the next frame only as $(sort -u "$work/steps" | tr '\n' ',')"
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
