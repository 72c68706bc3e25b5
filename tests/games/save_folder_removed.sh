#!/usr/bin/env bash
# The save folder removed while the game runs is made again by the next save, as private as start-up made it
# (0700, whatever the umask): a termination request then still leaves "autosave.dat" and "system.dat" in it,
# and nothing refuses the writes.
#   save_folder_removed.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" save-folder-removed "$2"
umask 022

"$exe" "$game" >"$work/run" 2>&1 &
pid=$!
waiting() { grep -qF -- '[trans time="600000" type="1"]' "$work/run"; }
wait_until waiting || fail "the game never reached its transition"
[ -d "$game/saves" ] || fail "start-up made no save folder"
[ "$(stat -c %a "$game/saves")" = 700 ] || fail "start-up made the save folder $(stat -c %a "$game/saves")"
rm -rf "$game/saves"
end_game_by_signal run
for file in autosave.dat system.dat saveg.dat; do
    [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "no $file in the save folder made again"
done
[ "$(stat -c %a "$game/saves")" = 700 ] || fail "the save folder was made again $(stat -c %a "$game/saves")"
if grep -qF 'cannot save' "$work/run"; then fail "a save was refused"; fi

finish_runs save_folder_removed run
