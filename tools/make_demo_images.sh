#!/usr/bin/env bash
# Makes the small pictures of the bundled demo, of the authors' guide and of the games tests that show an image,
# with ImageMagick, and the guide's sounds.
# The results are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=examples/demo
# Layers are placed at the screen's origin until layer properties can move them, so every picture but the
# test's is drawn at full screen size (640x360) with its shape where it belongs; transparent parts pack small.
# The sky: a vertical gradient, opaque.
convert -size 640x360 gradient:'#3a6ea5-#f4c67a' -depth 8 -strip PNG24:"$demo/sky.png"
# The sun: a disc, up and right.
convert -size 640x360 xc:none -fill '#ffdd55' -draw 'circle 470,90 470,50' -depth 8 -strip PNG32:"$demo/sun.png"
# The hills: two green mounds along the bottom.
convert -size 640x360 xc:none -fill '#2e7d32' -draw 'ellipse 160,360 260,120 180,360' \
    -fill '#388e3c' -draw 'ellipse 480,360 300,100 180,360' -depth 8 -strip PNG32:"$demo/hills.png"
# The rule of the closing wipe: a diagonal sweep from the top left, 8-bit gray as rule images must be.
convert -size 640x360 gradient:black-white -distort SRT 30 -colorspace Gray -depth 8 -strip \
    -define png:color-type=0 "$demo/wipe.png"

# The games test checks exact colours: a flat 40x30 picture, opaque yellow.
convert -size 40x30 xc:'#ffff00' -depth 8 -strip PNG24:tests/games/layer_screenshot/yellow.png
# The transitions test: a rule half the screen wide (it must be repeated across), top to bottom.
convert -size 160x240 gradient:black-white -colorspace Gray -depth 8 -define png:color-type=0 \
    tests/games/transitions/rule.png

# The guide's games (examples/guide/). Buttons of the title screen: a plain and a hover picture each.
guide=examples/guide
button() { # file fill text-colour text
    convert -size 160x40 xc:none -fill "$2" -draw 'roundrectangle 0,0 159,39 8,8' -font DejaVu-Sans -pointsize 20 \
        -fill "$3" -gravity center -annotate +0+0 "$4" -depth 8 -strip PNG32:"$guide/05_title/$1"
}
button start.png '#2a3c6e' white Start
button start_on.png '#e6b428' '#202020' Start
button quit.png '#2a3c6e' white Quit
button quit_on.png '#e6b428' '#202020' Quit
# The click-wait glyph's two frames: a yellow arrow pointing down, then a dimmer one a little lower.
convert -size 16x16 xc:none -fill '#ffdd55' -draw 'polygon 1,3 15,3 8,12' -depth 8 -strip PNG32:"$guide/08_glyph/glyph1.png"
convert -size 16x16 xc:none -fill '#a08a30' -draw 'polygon 1,5 15,5 8,14' -depth 8 -strip PNG32:"$guide/08_glyph/glyph2.png"
# The volume slider: a bar and its knob.
convert -size 200x20 xc:none -fill '#505868' -draw 'roundrectangle 0,4 199,15 5,5' -depth 8 -strip \
    PNG32:"$guide/09_settings/bar.png"
convert -size 20x20 xc:none -fill '#ffdd55' -draw 'circle 9.5,9.5 9.5,1' -depth 8 -strip PNG32:"$guide/09_settings/knob.png"

# The guide's sounds, with the project's own wave writer (build it first): a spoken line stands in as a tone,
# and the music is a quieter one that loops.
make_wave=${MAKE_WAVE:-build/tools/make_wave}
if [ -x "$make_wave" ]; then
    "$make_wave" "$guide/07_backlog/voice.wav" 22050 1 1500 300 450
    "$make_wave" "$guide/09_settings/music.wav" 22050 1 1000 200 330
fi
