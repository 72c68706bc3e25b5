#!/usr/bin/env bash
# The software renderer's window cannot be sized, even in a game that asks for a sizable one: it comes back
# from full screen with its fixed frame, which the window manager neither sizes nor maximises.
# Usage: window_fixed_software_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
window_manager=1
start_game "$1" "$2"
wait_for '[var data="$fs"(1) name="entered"]' || fail "the game did not go to full screen"
wait_for '[var data="$fs"(0) name="left"]' || fail "the game did not come back from full screen"

fixed() {
    local hints actions
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
    grep -q 'minimum size: 320 by 240' <<<"$hints" && grep -q 'maximum size: 320 by 240' <<<"$hints" &&
        ! grep -qE '_NET_WM_ACTION_(RESIZE|MAXIMIZE_HORZ|MAXIMIZE_VERT)' <<<"$actions" &&
        [ "$client_width" = 320 ] && [ "$client_height" = 240 ]
}
wait_placement fixed || fail "the window can be sized after full screen: $(xprop -id "$window" WM_NORMAL_HINTS \
    _NET_WM_ALLOWED_ACTIONS); $(placement_text)"
echo "ok: the software window keeps its fixed frame after full screen"
