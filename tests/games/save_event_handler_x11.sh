#!/usr/bin/env bash
# Buttons and keys whose events name a macro or a tag with handler= (lyevent, setonpush, and calllua as the
# handler) under Xvfb with real input: saved in one run and loaded from a fresh start in the next, and set
# up during a debug skip, whose end rebuilds the game from a snapshot; each must still run its handler with
# its event's parameters.
source "$(dirname "$0")/x11_session.sh"
game_copy_hook() { cp "$work/game/save.iet" "$work/game/main.iet"; }
# The first run waits once it has saved, so that its window is surely there to be found and closed.
start_game "$1" "$2"
wait_for 'main.iet(19): [stop]' || fail "the first run did not save"
xdotool key alt+F4
wait_exit "the first run did not end"
[ -f "$work/game/saves/slot1.dat" ] || fail "the first run wrote no slot"

# Clicks the button and presses X and Y; each handler's trace line must appear. A key is sent once the macro
# before it has returned: the game takes no key while a handler runs.
press_all() { # what (for the messages)
    grep -F "dropped" "$work/stdout" && fail "$1 dropped a handler"
    xdotool mousemove --window "$window" 50 50 click 1
    wait_for '[var data="$type"(click) name="clicked"]' || fail "$1: the click on the button ran no macro"
    wait_for 'macro.iet(4): [return]' || fail "$1: the click's macro did not return"
    xdotool key x
    wait_for '[var data="$key"(88) name="keyed"]' || fail "$1: the X key ran no macro"
    wait_for 'macro.iet(7): [return]' || fail "$1: the X key's macro did not return"
    xdotool key y
    wait_for '[var data="fx89" name="fxran"]' || fail "$1: the Y key did not call its Lua function"
    xdotool key alt+F4
    wait_exit "$1: Alt+F4 did not end the game"
}

launch_game "$1"
wait_for '[load file="slot1.dat" type="0"]' || fail "the second run did not load the slot"
wait_for 'main.iet(22): [stop]' || fail "the loaded game did not reach its stop"
grep -qF 'main.iet(8): [exit]' "$work/stdout" && fail "the load failed"
press_all "after the load"

cp "$work/game/skip.iet" "$work/game/main.iet"
launch_game "$1"
wait_for 'main.iet(23): [stop]' || fail "the debug skip did not reach its target"
wait_for '[var data="yes" name="skipended"]' || fail "the debug skip did not end"
press_all "after the debug skip"
echo "ok: event handlers that name macros and tags come back with a load and a debug skip"
