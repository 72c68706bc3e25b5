#!/usr/bin/env bash
# A message layer placed by lyprop in a branch that lyrename then moves is saved in one run and loaded from a
# fresh start in the next: the load finds it under its new path and replays its place there.
#   save_renamed_message_layer.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" save-renamed-message-layer "$2"

run_game_once saved
run_game_once loaded
grep -qF '[load file="slot1.dat" type="0"]' "$work/loaded" || fail "the second run did not load the slot"
grep -qF '[var data="$s.current_message_layer"(win.m) name="check"]' "$work/loaded" ||
    fail "the loaded game did not go on in the renamed message layer"
grep -F '指定されたレイヤーが見つかりません' "$work/loaded" && fail "the load did not find the moved message layer"

finish_runs save_renamed_message_layer saved loaded
