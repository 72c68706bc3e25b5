#!/usr/bin/env bash
# A game larger than the desktop (1280 x 960 on a 640 x 480 screen): the GPU renderer fits the window to the
# desktop and scales the game into it, so the game runs; the software renderer, which draws at the window's
# size, refuses with its one message and exit status 1.
# Usage: large_window_x11.sh <tolvane> <game folder>
here=$(dirname "$0")
source "$here/x11_session.sh"
exe=$1

need_imagemagick

start_game "$exe" "$2"
wait_for '[var data="shown" name="phase"]' || fail "the large game did not show its screen"
grep -qF 'color="00FF00"' "$work/stdout" || fail "the game did not run on the GPU renderer"
# The window fits the desktop and shows the game's screen.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -le 640 ] && [ "$HEIGHT" -le 480 ] || fail "the window is ${WIDTH}x$HEIGHT, larger than the desktop"
wait_colours "00FF00" 2 $((WIDTH / 2)),$((HEIGHT / 2)) ||
    fail "the window shows $seen, not the game's green"
xdotool key Return
wait_exit "the large game did not end"

cp -r "$2" "$work/software"
printf 'FORCE_SOFTWARE_RENDER=1\n' >>"$work/software/system.ini"
"$exe" "$work/software" >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" = 1 ] || fail "the software renderer's exit status is $status, not 1"
[ "$(grep -c 'デスクトップ解像度が不足しているため起動できません。' "$work/stderr")" = 1 ] ||
    fail "the software renderer did not give its message once"
grep -qF '起動スクリプト' "$work/stderr" && fail "a second message followed the first"
echo ok
