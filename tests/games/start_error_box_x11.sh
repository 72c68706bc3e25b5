#!/usr/bin/env bash
# The start-up error box goes with its game: SDL shows it in a process of its own that the game waits for.
# While it is up, a signal that ends the game ends both, through the exit of a failed start (status 1); when
# the game is killed, the box does not stay on screen with no game behind it. Each start-up box: no start
# script (on the GPU renderer and on the software renderer) and the software renderer's refusal of a window
# larger than the desktop (its box has no caption).
# Usage: start_error_box_x11.sh <tolvane> <missing_boot game> <large_window game>
here=$(dirname "$0")
source "$here/x11_session.sh"
exe=$1

command -v xwininfo >/dev/null || {
    echo "skipped: xwininfo is not installed"
    exit 77
}
# Wide enough for the game without a start script on the software renderer; the large game is not.
xvfb_screen=1024x768x24
start_display "$2"
# The box is what this test is about: it is shown.
unset TOLVANE_NO_MESSAGE_BOX

# Whether process $1 is gone (or left unreaped by whoever took it over).
process_gone() {
    local state
    state=$(sed -n 's/^[0-9]* (.*) \([A-Z]\) .*/\1/p' "/proc/$1/stat" 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ]
}
# The box's process: the child of the game, once the box's window is up (the one window of the desktop with
# no class: the game's own are "tolvane"'s).
box_shown() {
    box=$(pgrep -P "$game_pid" | head -n1)
    [ -n "$box" ] && box_window_up
}
box_window_up() {
    xwininfo -root -children 2>/dev/null | grep -q '^ *0x[0-9a-f]* .*: ()'
}

# case | game folder | a line for system.ini | signal
cases=(
    "missing boot|$2||TERM"
    "missing boot, software|$2|FORCE_SOFTWARE_RENDER=1|KILL"
    "large window, software|$3|FORCE_SOFTWARE_RENDER=1|TERM"
    "large window, software|$3|FORCE_SOFTWARE_RENDER=1|KILL"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name folder ini signal <<<"$entry"
    run="$name, SIG$signal"
    rm -rf "$work/game" && cp -r "$folder" "$work/game"
    [ -n "$ini" ] && printf '%s\n' "$ini" >>"$work/game/system.ini"
    "$exe" "$work/game" >"$work/stdout" 2>"$work/stderr" &
    game_pid=$!
    box=
    wait_until box_shown || fail "$run: no box was shown"
    kill -s "$signal" "$game_pid"
    wait_until game_ended || fail "$run: the game did not end"
    wait "$game_pid"
    status=$?
    game_pid=
    if [ "$signal" = TERM ]; then
        [ "$status" = 1 ] || fail "$run: exit status $status, not the failed start's 1"
        grep -q "could not be shown" "$work/stderr" && fail "$run: the box's end was called a failure"
    fi
    wait_until process_gone "$box" || fail "$run: the box's process $box lives on"
    wait_until eval '! box_window_up' || fail "$run: the box is still on screen"
done
echo ok
