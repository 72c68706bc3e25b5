#!/usr/bin/env bash
# Plays a game's click waits with real input events: Xvfb is the display, xdotool moves and clicks the mouse
# and presses keys, and the game's debug trace shows which wait each event ended. Exits 77 (skipped) only when
# Xvfb or xdotool is not installed.
set -uo pipefail
exe=$1
source_game=$2
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
    echo "skipped: Xvfb or xdotool is not installed"
    exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-input-XXXXXX")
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

# A display number nobody uses; Xvfb writes it to the pipe once it accepts clients.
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
# Waits up to two seconds for a line of the trace.
wait_for() {
    for _ in $(seq 40); do
        grep -qF -- "$1" "$work/stdout" && return 0
        sleep 0.05
    done
    return 1
}
window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$game_pid" 2>/dev/null | head -n1)
[ -n "$window" ] || fail "no window appeared"
# Without a window manager nothing gives the window the keyboard focus but us.
xdotool windowfocus --sync "$window"
wait_for 'main.iet(2): [wait input="1" time="60000"]' || fail "the first click wait did not start"

sleep 0.5
grep -qF 'main.iet(3)' "$work/stdout" && fail "the click wait ended without input"
xdotool mousemove --window "$window" 160 120 click 1
wait_for 'main.iet(3): [wait input="1" time="60000"]' || fail "a mouse click did not end the first click wait"

sleep 0.3
grep -qF 'main.iet(4)' "$work/stdout" && fail "one click ended two waits"
xdotool key Return
for _ in $(seq 100); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$game_pid" 2>/dev/null && fail "the Return key did not end the second click wait"
wait "$game_pid"
status=$?
game_pid=
[ "$status" = 0 ] || fail "exit status $status"
grep -qF 'main.iet(4): [exit]' "$work/stdout" || fail "the exit tag did not run"
echo "ok: input by mouse and keyboard"
