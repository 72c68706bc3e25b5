#!/usr/bin/env bash
# The backlog under Xvfb with real input: two pages are read; the mouse wheel opens the backlog and Escape
# closes it; the Up key opens it again, Up turns back a page, Down comes forward, and Down past the newest page
# closes it. The game's debug trace shows the backlogin and backlogout handlers run; the window shows which
# page the backlog holds.
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
start_game "$1" "$2"
wait_for 'main.iet(10): [stop]' || fail "the script did not reach its stop"

# The handlers run after the backlog opens or closes, and the state takes no key until they return: a key that
# came while one ran would be lost. A key is sent once the handler's return shows in the trace.
opened() { grep -cF 'main.iet(14): [return]' "$work/stdout"; }
closed() { grep -cF 'main.iet(16): [return]' "$work/stdout"; }
reached() { [ "$($1)" -ge "$2" ]; } # what, count
wait_reached() { wait_until reached "$@"; }

# Which page the window shows: "newest" (the line "the second page"), "older" (the line "first", less than half
# as wide) or "none" (the backlog closed: the message layer is empty after its last page).
shown_page() {
    local box width
    box=$(import -window "$window" -depth 8 png:- 2>/dev/null |
        convert png:- -fuzz 10% -trim -format '%@' info: 2>/dev/null)
    width=${box%%x*}
    if [ "${width:-0}" -ge 120 ]; then
        echo newest
    elif [ "${width:-0}" -ge 10 ]; then
        echo older
    else
        echo none
    fi
}
shows_page() { [ "$(shown_page)" = "$1" ]; }
# Down from the older page either comes forward, as it must, or closes the backlog.
forward_or_closed() { reached closed 2 || shows_page newest; }

xdotool mousemove --window "$window" 100 100 click 4
wait_reached opened 1 || fail "the wheel did not open the backlog"
wait_until shows_page newest || fail "the backlog did not open at the newest page (it shows: $(shown_page))"
xdotool key Escape
wait_reached closed 1 || fail "Escape did not close the backlog"

xdotool key Up
wait_reached opened 2 || fail "the Up key did not open the backlog"
wait_until shows_page newest || fail "the Up key did not open the backlog at the newest page"
xdotool key Up
wait_until shows_page older || fail "Up did not turn back a page (the window shows: $(shown_page))"
xdotool key Down
wait_until forward_or_closed
[ "$(closed)" = 1 ] || fail "coming forward from the older page closed the backlog"
shows_page newest || fail "Down did not come forward to the newest page (the window shows: $(shown_page))"
xdotool key Down
wait_reached closed 2 || fail "paging past the newest page did not close the backlog"

xdotool key alt+F4
wait_exit "Alt+F4 did not end the game"
echo "ok: the wheel and the keys open, turn and close the backlog"
