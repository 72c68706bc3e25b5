#!/usr/bin/env bash
# An 800 x 600 game on a 1024 x 600 desktop under a window manager, whose frame leaves less than 600 rows for
# the client area. The GPU renderer's window shrinks to the largest 4:3 client that fits beside the frame, at
# the top of the desktop, frame and all on the screen, and the game's last rows show. The software renderer,
# which cannot shrink the game, refuses with its one message.
# Usage: window_fit_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick
window_manager=1 xvfb_screen=1024x600x24

fits() {
    local skew=$((client_width * 3 - client_height * 4))
    [ "$frame_top" -gt 0 ] && [ $((client_y - frame_top)) -ge 0 ] &&
        [ $((client_y + client_height + frame_bottom)) -le 600 ] &&
        [ $((client_x - frame_left)) -ge 0 ] && [ $((client_x + client_width + frame_right)) -le 1024 ] &&
        [ "$skew" -ge -4 ] && [ "$skew" -le 4 ]
}

start_game "$1" "$2"
wait_for '[var data="$s.windowsfeaturelevel"(45056)' || fail "the GPU renderer did not start"
wait_for '[var data="shown" name="phase"]' || fail "the game did not draw"
wait_placement fits || fail "the window does not fit the desktop at 4:3: $(placement_text)"
[ "$client_height" = $((600 - frame_top - frame_bottom)) ] || fail "the window is not as high as fits: $(placement_text)"
# The game's last rows, green, at the bottom of the client area; blue above them.
shot_window=root
middle=$((client_x + client_width / 2))
wait_colours "00FF00 0000FF" 8 "$middle,$((client_y + client_height - 3))" \
    "$middle,$((client_y + client_height * 9 / 10))" ||
    fail "the game's last rows do not show at the bottom of the window: saw $seen; $(placement_text)"
echo "ok: gpu"
# The same display, whose window manager has long been ready: one just started may answer the engine's
# question about its frame later than the engine waits on a loaded machine, and the window would be taken
# for frameless.
kill "$game_pid"
wait "$game_pid" 2>/dev/null
game_pid=
TOLVANE_DISABLE_GL=1 timeout "$wait_limit" "$1" "$work/game" >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" = 1 ] || fail "software: the exit status is $status, not 1 (the window does not fit)"
[ "$(grep -c 'デスクトップ解像度が不足しているため起動できません。' "$work/stderr")" = 1 ] ||
    fail "software: the renderer did not give its message once"
echo "ok: software refuses"
