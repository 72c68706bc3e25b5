#!/usr/bin/env bash
# What moves by itself must reach its end in the window, read back from the X server on the GPU renderer
# (Mesa's llvmpipe) and on the software renderer: a Theora clip that does not loop shows its last picture and
# then runs its finish label; layers in a group scaled or turned by a tween end at the group's full scale
# and turn; text scaled and turned in by its text tweens ends as the same text shown plainly; and in a window
# made larger than the game, switching the upscaling pass on and off keeps the whole game fitted to it.
# ffmpeg encodes the clip at test time (skipped, status 77, when it cannot encode Theora).
# Usage: window_motion_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
[[ "$(ffmpeg -hide_banner -encoders 2>/dev/null)" == *libtheora* ]] || {
    echo "skipped: ffmpeg cannot encode Theora"
    exit 77
}

game_copy_hook() {
    # One second at ten frames: luma 40 until the last frame, which is 235.
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=black:s=64x48:r=10 -frames:v 10 \
        -vf "format=yuv420p,geq=lum='if(gte(N,9),235,40)':cb=128:cr=128" -c:v libtheora -q:v 10 \
        "$work/game/clip.ogv" </dev/null
}

# Reads the window's band 300 x 80 at y 20, with the plain text, and the one at y 120, with the text tweened
# in: plain_white is how many pixels of the first are white, differing how many differ from the second.
read_bands() {
    plain_white= differing=
    import -window "$window" "$work/bands.png" 2>/dev/null || return
    convert "$work/bands.png" -crop 300x80+0+20 +repage "$work/plain.png" &&
        convert "$work/bands.png" -crop 300x80+0+120 +repage "$work/tweened.png" || return
    plain_white=$(convert "$work/plain.png" -alpha off -fuzz 10% -fill black +opaque '#FFFFFF' -fill white \
        -opaque '#FFFFFF' -colorspace gray -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
    differing=$(compare -fuzz 10% -metric AE "$work/plain.png" "$work/tweened.png" null: 2>&1 | cut -d' ' -f1)
}

# Waits for the window to show the four quarters of the game, each its own colour, fitted to width x height.
wait_quarters() {
    local width=$1 height=$2
    wait_colours "C02020 20C020 2020C0 C0C020" 4 $((width / 4)),$((height / 4)) $((width * 3 / 4)),$((height / 4)) \
        $((width / 4)),$((height * 3 / 4)) $((width * 3 / 4)),$((height * 3 / 4))
}

play() {
    local renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    wait_for '[var data="videodone" name="phase"]' || fail "$renderer: the clip's end never ran its label"
    wait_colours "EBEBEB" 6 52,44 || fail "$renderer: after its end the clip shows $seen, not its last picture"
    xdotool key x

    # The red square (20, 60) 100 high; the green one turned about (250, 140), smoothed by a step in software:
    # its top corner reaches up to y 69, its old corner (205, 95) shows the blue.
    wait_for '[var data="groups" name="phase"]' || fail "$renderer: the groups were not shown"
    wait_colours "FF0000 FF0000 00FF00 0000FF" 2 70,70 70,150 250,80 205,95 ||
        fail "$renderer: the scaled and the turned group show $seen"
    xdotool key x

    # The four squares of the plain line are some 3000 white pixels: two bands still empty match as well.
    wait_for '[var data="text" name="phase"]' || fail "$renderer: the text was not shown"
    local differing= plain_white=
    text_matches_plain() {
        read_bands
        [ "${plain_white:-0}" -ge 2000 ] && [ -n "$differing" ] && [ "$differing" -le 8 ]
    }
    wait_until text_matches_plain ||
        fail "$renderer: the plain text shows ${plain_white:-?} white pixels, the text tweened in differs" \
            "from it in ${differing:-?}"
    xdotool key x

    wait_for '[var data="resize" name="phase"]' || fail "$renderer: the quarters were not shown"
    xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 640 480
    wait_quarters 640 480 || fail "$renderer: in the larger window the quarters show $seen"
    xdotool key x
    wait_for '[var data="upscaled" name="phase"]' || fail "$renderer: the wait did not end"
    wait_quarters 640 480 || fail "$renderer: with the upscaling pass the quarters show $seen"
    xdotool key x
    wait_for '[var data="plain" name="phase"]' || fail "$renderer: the upscaling pass was not switched off"
    wait_quarters 640 480 || fail "$renderer: with the pass switched off the quarters show $seen"
    xdotool windowsize --sync "$window" 480 360
    wait_quarters 480 360 || fail "$renderer: in a window of 480 x 360 the quarters show $seen"
    xdotool key x
    wait_for '[var data="upscaledagain" name="phase"]' || fail "$renderer: the upscaling pass was not switched on"
    wait_quarters 480 360 || fail "$renderer: with the pass switched on again the quarters show $seen"
    # Only the GPU renderer has the pass; the software one refuses it and goes on as it was.
    local refused=true
    [ "$renderer" = gpu ] && refused=false
    grep -qF "[var data=\"$refused\" name=\"refused\"]" "$work/stdout" ||
        fail "$renderer: the upscaling pass was not answered with $refused"
    xdotool key x
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: a clip's end, scaled and turned groups and text, and the upscaling pass show right on both renderers"
