#!/usr/bin/env bash
# Makes the small pictures of the bundled demo and of the games test that shows an image, with ImageMagick.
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
