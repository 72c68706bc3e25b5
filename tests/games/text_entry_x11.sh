#!/usr/bin/env bash
# Types into a game under Xvfb with real key and mouse events: ASCII and Japanese (xdotool sends them as key
# events that SDL turns into text-input events) into the ime tag's field and input-method entry and into the
# dialog tag's dialog, then drags a slider. The second argument's game decides the character set; the third
# says whether it takes characters outside Japanese ("utf8") or refuses them ("sjis").
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
kind=$3
game_copy_hook() {
    # The slider's pictures: a 200 x 10 track and a 20 x 10 handle.
    convert -size 200x10 xc:gray50 "$work/game/track.png" && convert -size 20x10 xc:white "$work/game/knob.png"
}
start_game "$1" "$2"

# The characters the test types outside ASCII get keys of their own (on F13 and up, which the game does not
# read), so that xdotool need not rebind a spare key for each of them while the game reads the keys.
bind_characters() {
    local text=$1 keymap=$work/keymap.xkb i keys=(FK13 FK14 FK15 FK16 FK17 FK18 FK20 FK21 FK22 FK23)
    local LC_ALL=C.UTF-8
    xkbcomp -xkb "$DISPLAY" "$keymap" 2>/dev/null || return 1
    for ((i = 0; i < ${#text}; i++)); do
        sed -i "s/^\( *key <${keys[i]}> *{ *\[\).*\] };/\1 $(printf 'U%X' "'${text:i:1}") ] };/" "$keymap"
    done
    xkbcomp "$keymap" "$DISPLAY" 2>/dev/null
}
bind_characters "日本😀語字" || fail "the test's characters could not be bound to keys"

# xdotool binds a spare key to each character that has no key of its own, and SDL reads the key under the
# binding of the moment it takes the event: a slow pace lets each key be read under its own binding.
type_slowly() {
    xdotool type --delay 250 "$1"
    sleep 0.3
}

# Alt with a letter types nothing, in the field, the entry and the dialog alike.
wait_for 'main.iet(4): [ime' || fail "the field did not start"
type_slowly "ab"
xdotool key alt+b
xdotool key BackSpace
type_slowly "cd日本😀"
sleep 0.3
xdotool key Return
if [ "$kind" = utf8 ]; then want="acd日本😀"; else want="acd日本"; fi
wait_for "main.iet(5): [caption data=\"\$name\"($want)]" || fail "the field did not give $want"

wait_for 'main.iet(6): [ime' || fail "the input-method entry did not start"
type_slowly "ok語"
xdotool key alt+k
xdotool key BackSpace
type_slowly "字"
xdotool key Return
wait_for 'main.iet(7): [caption data="$name2"(ok字)]' || fail "the input-method entry did not give ok字"

wait_for 'main.iet(8): [wait' || fail "the wait before the dialog did not start"
# X ends the wait and opens the dialog; the dialog ignores answers in its first half second, so the Return
# that follows at once must not end it (one xdotool run, so that both keys go out 0.1 s apart).
xdotool key x sleep 0.1 key Return
wait_for 'main.iet(9): [dialog' || fail "the dialog did not open"
wait_dialog_can_answer || fail "the dialog did not show"
grep -qF 'main.iet(10)' "$work/stdout" && fail "Return answered the dialog within its first half second"
xdotool key alt+a
xdotool key BackSpace
type_slowly "日本語"
sleep 0.2
xdotool key Tab Tab Tab
xdotool key Return
wait_for 'main.iet(10): [caption data="$name3"(Tar日)]' || fail "the dialog's text was not cut to four characters"
wait_for 'main.iet(11): [caption data="$ok"(1)]' || fail "Return did not answer OK"

# The slider: the white handle sits at 10 + 90 on the gray track. The slider reads the button and the pointer
# once a frame: the handle is seen to follow a short move of the pressed mouse before it is dragged far right,
# and the button is let go once the handle shows at the track's end (a press or a release taken in the frame of
# the moves would miss the drag).
wait_for 'main.iet(14): [wait' || fail "the wait over the slider did not start"
xdotool mousemove --window "$window" 110 105 mousedown 1 mousemove --window "$window" 115 105
wait_colours "FFFFFF" 2 122,105 || fail "the slider's handle did not follow the pressed mouse: $seen"
xdotool mousemove --window "$window" 200 105 mousemove --window "$window" 300 105
wait_colours "7F7F7F FFFFFF" 2 185,105 205,105 || fail "the slider's handle did not reach the track's end: $seen"
xdotool mouseup 1
xdotool key x
wait_for 'main.iet(15): [caption data="$v"(100)]' || fail "dragging the slider did not write 100"
wait_exit "the game did not end"
echo "ok: typing into the field, the input-method entry and the dialog, and dragging the slider ($kind)"
