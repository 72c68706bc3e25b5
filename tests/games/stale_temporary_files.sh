#!/usr/bin/env bash
# Writes killed half-way leave hidden temporary files beside the whole old files. The next start removes
# those of the engine's own pattern that are older than it, in the save folder and the folders below it, and
# leaves alone a fresh one (another process's write under way) and every other file.
#   stale_temporary_files.sh EXE GAME_DIR   (a game whose save folder is saves/slot)
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" stale-temporary-files "$2"

saves=$game/saves/slot
mkdir -p "$saves/sub"
old() { echo "$2" >"$saves/$1" && touch -d '2001-01-01 00:00' "$saves/$1"; }
old .slot1.dat.Ab3dE9 half
old sub/.shot.png.x0Y1z2 half
old .slot2.dat.abc kept
old slot3.dat.Ab3dE9 kept
old slot1.dat kept
echo writing >"$saves/.slot4.dat.Q1w2E3"
touch -d "@$(($(date +%s) + 3600))" "$saves/.slot4.dat.Q1w2E3"

timeout 10 "$exe" "$game" >"$work/stdout" 2>&1 || fail "exit status $?"
for gone in .slot1.dat.Ab3dE9 sub/.shot.png.x0Y1z2; do
    [ ! -e "$saves/$gone" ] || fail "the stale temporary file $gone is still there"
done
for kept in .slot2.dat.abc slot3.dat.Ab3dE9 slot1.dat .slot4.dat.Q1w2E3; do
    [ -e "$saves/$kept" ] || fail "$kept was removed"
done
[ "$failed" = 0 ] || { cat "$work/stdout"; exit 1; }
