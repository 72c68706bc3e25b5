#!/usr/bin/env bash
# A sizable 320 x 180 game that keeps its aspect ratio while the player sizes it, on the GPU renderer under a
# window manager on a 1024 x 768 desktop, maximised by the window manager. With "s.enablemaximizedwindow" the
# maximised window keeps the size the window manager gave it (no aspect correction: that is for sizing), the
# picture is fitted and centred in it and a click on the lower part of a layer hits it. A game that takes the
# maximise button gets its window back at its size, frame and all on the desktop.
# Usage: window_maximize_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
window_manager=1 xvfb_screen=1024x768x24
maximise() { wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz; }
maximised() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT && [ "$client_width" -gt 900 ]; }

start_game "$1" "$2"
wait_for '[var data="$s.windowsfeaturelevel"(45056)' || fail "the GPU renderer did not start"
wait_for '[var data="shown" name="phase"]' || fail "the game did not draw"
maximise
wait_placement maximised || fail "the window manager did not maximise the window: $(placement_text)"
# Where the picture must sit: scaled by the smaller ratio, centred.
scale_num=$client_width scale_den=320
[ $((client_height * 320)) -lt $((client_width * 180)) ] && scale_num=$client_height scale_den=180
picture_height=$((180 * scale_num / scale_den))
top=$((client_y + (client_height - picture_height) / 2))
middle=$((client_x + client_width / 2))
red_row=$((top + 20 * scale_num / scale_den)) green_row=$((top + 160 * scale_num / scale_den))
shot_window=root
wait_colours "FF0000 00FF00" 8 "$middle,$red_row" "$middle,$green_row" ||
    fail "the maximised picture is not fitted and centred: at rows $red_row, $green_row saw $seen; $(placement_text)"
read_placement
maximised || fail "the maximised window did not stay maximised: $(placement_text)"
xdotool mousemove "$middle" "$green_row" click 1
wait_for '[var data="yes" name="hit"]' || fail "a click on the lower part of the button missed it"
cleanup
trap - EXIT
echo "ok: a maximised window keeps its size and shows the fitted picture"

start_display "$2"
cp "$work/game/taken.iet" "$work/game/main.iet"
launch_game "$1"
wait_for '[var data="shown" name="phase"]' || fail "the game taking the button did not draw"
maximise
wait_for '[var data="taken" name="button"]' || fail "the maximise button did not reach the game"
restored() {
    ! xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED && [ "$client_width" = 320 ] &&
        [ "$client_height" = 180 ] && [ $((client_y - frame_top)) -ge 0 ] &&
        [ $((client_y + client_height + frame_bottom)) -le 768 ]
}
wait_placement restored || fail "the window did not go back to its size: $(placement_text)"
echo "ok: a maximise the game takes leaves the window at its size"
