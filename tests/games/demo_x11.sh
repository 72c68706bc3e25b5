#!/usr/bin/env bash
# Plays the bundled demo with the real mouse: each click wait shows text in the message window with the
# click-wait glyph, a click turns the page, clicking the first link of the choice takes the sea road, and a
# click after the last line ends the game. Screenshots of the window check the text pages, the glyph and the scene after the
# choice. Usage: demo_x11.sh EXECUTABLE DEMO_FOLDER
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

# The trace shows every tag, so the test can follow the scenario.
# Its saves go to a data folder of the test's own.
game_copy_hook() {
    sed -i 's/^DEBUG_LEVEL=.*/DEBUG_LEVEL=3/' "$work/game/system.ini"
    export XDG_DATA_HOME=$work/data
}
start_game "$1" "$2"

shot=0
# Takes screenshots of the game's window into $work/shot-N.png, setting $image to the last, until the page
# has settled (two shots a second apart show the same message window: the instrumented build may draw fewer
# than two frames a second) and the command given holds on it: the characters fade in one after another
# before the glyph shows, and a loaded machine may take far longer to get there than a quiet one. The checks
# that follow judge the last shot.
screenshot_until() {
    shot=$((shot + 1))
    image=$work/shot-$shot.png
    rm -f "$work/previous.png"
    wait_until settled_and "$@"
    [ -s "$image" ] || fail "no screenshot could be taken"
}
settled_and() {
    [ -s "$image" ] && mv "$image" "$work/previous.png" && sleep 1
    import -window "$window" "$image" 2>/dev/null || return 1
    [ -s "$work/previous.png" ] || return 1
    [ "$(compare -metric AE -crop 600x112+20+240 "$image" "$work/previous.png" null: 2>&1)" = 0 ] && "$@"
}
# The share (0..1) of pixels in the rectangle W x H at X,Y whose brightness is above the threshold.
bright_share() {
    convert "$image" -crop "$3x$4+$1+$2" +repage -colorspace Gray -threshold "$5%" -format '%[fx:mean]' info:
}
# The share of pixels in the rectangle W x H at X,Y that have the glyph's colour.
glyph_share() {
    convert "$image" -crop "$3x$4+$1+$2" +repage -fill black +opaque '#FFDD55' -fill white -opaque '#FFDD55' \
        -format '%[fx:mean]' info:
}
# The colour at X,Y as RRGGBB.
pixel() {
    convert "$image" -format '%[hex:u.p{'"$1"','"$2"'}]' info: | cut -c1-6
}
above() { awk -v s="$1" -v least="$2" 'BEGIN { exit !(s > least) }'; }
# What each screenshot waits for: the text of the page (and the glyph once it is all shown).
page_one_shown() {
    above "$(bright_share 40 244 560 70 85)" 0.01 && above "$(glyph_share 40 244 560 40)" 0.002 &&
        [ "$(pixel 30 250)" != 000000 ]
}
english_line_shown() { above "$(bright_share 40 279 560 35 85)" 0.01 && glyph_shown; }
links_shown() { above "$(bright_share 40 314 560 35 50)" 0.01; }
# The characters fade in one after another, each as long as the one before: once the last word ("town") shows
# in the links' own colour (the glyph's yellow), every character of the choice is whole and answers a click.
# Two equal shots alone do not tell that: a loaded machine may draw nothing for longer than the shots' gap.
links_whole() { links_shown && above "$(glyph_share 455 314 40 35)" 0.005; }
sea_shown() {
    local sea
    sea=$(pixel 10 300)
    [ "${sea^^}" = 1E5AA8 ] && above "$(bright_share 40 244 560 35 85)" 0.01 && glyph_shown
}
glyph_shown() { above "$(glyph_share 40 240 560 112)" 0.002; }
# Clicks the left button at X,Y of the window once the page's text is all shown: a click while the
# characters still fade in only shows them all at once. A click wait shows its glyph then; the choice, which
# has none, its last word whole.
click_at() {
    sleep 1
    if [ "${1:-}" = choice ]; then
        shift
        screenshot_until links_whole
    else
        screenshot_until glyph_shown
    fi
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.2
    xdotool click 1
}

# Page 1: Japanese text with ruby, then a click wait with the glyph behind the text.
wait_count '[@]' 1 || fail "the first click wait never came"
title=$(xdotool getwindowname "$window")
[ "$title" = "Tolvane demo" ] || fail "the window's title is '$title'"
screenshot_until page_one_shown
text=$(bright_share 40 244 560 70 85)
awk -v s="$text" 'BEGIN { exit !(s > 0.01) }' || fail "no text in the message window on page 1 ($text)"
# The glyph (yellow) stands somewhere on the first line, after the text.
glyph=$(glyph_share 40 244 560 40)
awk -v s="$glyph" 'BEGIN { exit !(s > 0.002) }' || fail "no click-wait glyph on page 1 ($glyph)"
window_colour=$(pixel 30 250)
[ "$window_colour" != "000000" ] || fail "the message window is missing"

click_at 320 120
wait_count '[@]' 2 || fail "a click did not end the first wait"
screenshot_until english_line_shown
second=$(bright_share 40 279 560 35 85)
awk -v s="$second" 'BEGIN { exit !(s > 0.01) }' || fail "the English line is not shown ($second)"

# The page turns: the choice with two links on its third line.
click_at 320 120
wait_for '[stop]' || fail "the choice was not reached"
screenshot_until links_shown
cp "$image" "$work/choice.png"
links=$(bright_share 40 314 560 35 50)
awk -v s="$links" 'BEGIN { exit !(s > 0.01) }' || fail "the links are not shown ($links)"

# Clicking the first link takes the sea road: a rule wipe to a blue sea.
click_at choice 90 336
wait_for '[trans rule="wipe"' || fail "clicking the sea link did not jump"
wait_count '[@]' 3 || fail "the sea page never waited"
screenshot_until sea_shown
sea=$(pixel 10 300)
[ "${sea^^}" = "1E5AA8" ] || fail "the sea scene is not shown: $sea at 10,300"
awk -v s="$(bright_share 40 244 560 35 85)" 'BEGIN { exit !(s > 0.01) }' || fail "no text on the sea page"

for n in 4 5; do
    click_at 320 120
    wait_count '[@]' $n || fail "click wait $n never came"
done
click_at 320 120
wait_exit "the demo did not end after its last page"
grep -qF '[jump label="town"' "$work/stdout" && fail "the town road was taken too"
[ -f "$work/data/tolvane-demo/saveg.dat" ] || fail "the saves are not in the user's data folder"
[ -e "$work/game/saveg.dat" ] && fail "the demo wrote its saves into its own folder"
echo "ok: the demo played through with text pages, the glyph, a link choice and transitions"
