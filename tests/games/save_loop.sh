#!/usr/bin/env bash
# A game that saves in a loop without a wait goes on running frames between its saves (its frame handler
# logs a line each frame), and a termination request ends it with status 0 and whole global files.
#   save_loop.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" save-loop "$2"

"$exe" "$game" >"$work/out" 2>&1 &
pid=$!
# Frame lines after the first save: frames ran while the loop went on.
frames_between_saves() { sed -n '/\[save\]/,$p' "$work/out" | grep -c 'Lua: frame'; }
three_frames_between_saves() { [ "$(frames_between_saves)" -ge 3 ]; }
wait_until three_frames_between_saves || fail "no frame ran between the loop's saves"

end_game_by_signal out
for file in saveg.dat system.dat; do
    [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "saves/$file is not a save file"
done

if [ "$failed" = 1 ]; then
    echo "--- output"
    tail -n 40 "$work/out"
    exit 1
fi
echo "ok: frames run between a loop's saves, and a termination request ends the game"
