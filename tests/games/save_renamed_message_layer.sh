#!/usr/bin/env bash
# A message layer placed by lyprop in a branch that lyrename then moves is saved in one run and loaded from a
# fresh start in the next: the load finds it under its new path and replays its place there.
#   save_renamed_message_layer.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-renamed-message-layer "$2"
run() { # run NAME: output goes to $work/NAME
    timeout 10 "$exe" "$game" >"$work/$1" 2>&1 || fail "$1: exit status $?"
}

run saved
run loaded
grep -qF '[load file="slot1.dat" type="0"]' "$work/loaded" || fail "the second run did not load the slot"
grep -qF '[var data="$s.current_message_layer"(win.m) name="check"]' "$work/loaded" ||
    fail "the loaded game did not go on in the renamed message layer"
grep -F '指定されたレイヤーが見つかりません' "$work/loaded" && fail "the load did not find the moved message layer"

if [ "$failed" = 1 ]; then
    for out in saved loaded; do
        echo "--- $out"
        cat "$work/$out" 2>/dev/null
    done
    exit 1
fi
echo "ok: save_renamed_message_layer"
