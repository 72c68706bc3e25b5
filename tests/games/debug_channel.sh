#!/usr/bin/env bash
# Debug mode 2 with the viewer of tools/: the engine's log reaches the viewer through the shared-memory
# channel, with "EXIT" last when the engine ends; a slow viewer still gets every line, in order; DEBUG_MODE=2 in
# system.ini opens the channel at boot as the tag does; with no viewer the game runs on and its log goes
# nowhere.
set -uo pipefail
exe=$1
viewer=$2
source_game=$3

viewer_pid=
on_exit() { [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null; }
source "$(dirname "$0")/headless_session.sh" debug-channel "$source_game"

# The channel's name is the one every engine on the machine uses, so another run of this test (a second
# checkout's suite beside this one) would find its objects taken: runs of it take turns.
exec {channel_lock}>/dev/shm/tolvane-debug-channel.lock
flock -w 240 "$channel_lock" || { echo "FAIL: another run of this test held the debug channel for four minutes"; exit 1; }

# run NAME VIEWER_ARGS...: the viewer first (it makes the channel), then the game; both must end well.
run() {
    local name=$1
    shift
    "$viewer" --timeout $((run_limit * 1000)) "$@" >"$work/$name.viewer" 2>"$work/$name.viewer_err" &
    viewer_pid=$!
    viewer_ready_or_gone() { grep -q ready "$work/$name.viewer_err" || ! kill -0 "$viewer_pid" 2>/dev/null; }
    wait_until viewer_ready_or_gone
    grep -q ready "$work/$name.viewer_err" || fail "$name: the viewer did not start: $(cat "$work/$name.viewer_err")"
    timeout "$run_limit" "$exe" "$game" >"$work/$name.game" 2>&1 || fail "$name: game exit status $?"
    wait "$viewer_pid"
    local status=$?
    viewer_pid=
    [ "$status" = 0 ] || fail "$name: viewer exit status $status"
    [ "$(tail -n 1 "$work/$name.viewer")" = EXIT ] || fail "$name: EXIT is not the viewer's last message"
    for line in "main.iet(3): hello viewer" "main.iet(5): line 2" "main.iet(11): line 5" \
        "main.iet(19): [exit]"; do
        grep -qF -- "$line" "$work/$name.viewer" || fail "$name: the viewer did not get: $line"
    done
    # Every printed line, in the order the script printed them, though frames log while the viewer is busy.
    local printed expected
    printed=$(grep -oE 'main\.iet\([0-9]+\): (hello viewer|line [0-9]|[0-9]+)$' "$work/$name.viewer" |
        sed 's/^[^ ]* //' | tr '\n' ' ')
    expected="hello viewer line 2 line 3 line 4 line 5 $(seq -s ' ' 0 19) "
    [ "$printed" = "$expected" ] || fail "$name: the viewer read the lines as: $printed"
    # Mode 2 writes nothing to the console.
    grep -q "hello viewer" "$work/$name.game" && fail "$name: the log went to standard output"
}

run prompt
run slow --delay 30
# The same game with debug mode 2 set in system.ini instead of by the tag (the line stays, as a comment, so
# that the line numbers hold).
sed -i 's/^DEBUG_MODE=1/DEBUG_MODE=2/' "$game/system.ini"
sed -i 's/^\[debug mode=2 level=3\]$/; mode 2 comes from system.ini/' "$game/main.iet"
grep -q "^DEBUG_MODE=2" "$game/system.ini" && ! grep -q "^\[debug mode" "$game/main.iet" || fail "the settings game was not made"
run settings
# The objects are gone once the viewer ends, so the next viewer can make them again.
ls /dev/shm/Tolvane_Debug_map /dev/shm/sem.Tolvane_Debug_server 2>/dev/null && fail "the viewer left its objects"

# No viewer: the channel stays not ready, the game still ends well.
timeout "$run_limit" "$exe" "$game" >"$work/alone.game" 2>&1 || fail "alone: game exit status $?"

if [ "$failed" = 1 ]; then
    for out in "$work"/*.viewer "$work"/*.game "$work"/*.viewer_err; do
        echo "--- $out"
        cat "$out"
    done
    exit 1
fi
echo "ok: debug_channel"
