#!/usr/bin/env bash
# Fires the event tags' handlers with real input events under Xvfb (xdotool clicks a layer, presses a key and
# sends Alt+F4); the game's debug trace shows which label each handler jumped to. Exits 77 (skipped) only when
# Xvfb or xdotool is not installed.
set -uo pipefail
exe=$1
source_game=$2
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
    echo "skipped: Xvfb or xdotool is not installed"
    exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-events-XXXXXX")
cleanup() {
    [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$source_game" "$work/game"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/displayfd" ] && break
    sleep 0.05
done
display=$(head -n1 "$work/displayfd")
[ -n "$display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy TOLVANE_NO_MESSAGE_BOX=1

"$exe" "$work/game" >"$work/stdout" 2>"$work/stderr" &
game_pid=$!

fail() {
    echo "FAIL: $*"
    echo "--- stdout"; cat "$work/stdout"
    echo "--- stderr"; cat "$work/stderr"
    exit 1
}
wait_for() {
    for _ in $(seq 40); do
        grep -qF -- "$1" "$work/stdout" && return 0
        sleep 0.05
    done
    return 1
}
window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$game_pid" 2>/dev/null | head -n1)
[ -n "$window" ] || fail "no window appeared"
xdotool windowfocus --sync "$window"
wait_for 'main.iet(7): [stop]' || fail "the script did not reach its stop"

# A click beside the layer reaches no handler.
xdotool mousemove --window "$window" 250 200 click 1
sleep 0.3
grep -qF 'main.iet(9): [stop]' "$work/stdout" && fail "a click beside the layer ran its handler"
xdotool mousemove --window "$window" 50 50 click 1
wait_for 'main.iet(9): [stop]' || fail "a click on the layer did not jump to its label"

xdotool key b
sleep 0.3
grep -qF 'main.iet(11): [stop]' "$work/stdout" && fail "another key ran the push handler"
xdotool key a
wait_for 'main.iet(11): [stop]' || fail "the A key did not jump to its label"

xdotool key alt+F4
for _ in $(seq 100); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$game_pid" 2>/dev/null && fail "Alt+F4 did not end the game"
wait "$game_pid"
status=$?
game_pid=
[ "$status" = 0 ] || fail "exit status $status"
grep -qF 'main.iet(13): [exit]' "$work/stdout" || fail "the close request did not run its handler"
echo "ok: click, push and window-button handlers under real input"
