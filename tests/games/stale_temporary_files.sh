#!/usr/bin/env bash
# Writes killed half-way leave hidden temporary files (".NAME.tolvane-XXXXXX") beside the whole old files.
# The next start removes those of that exact shape that are older than it and that no writer holds locked,
# in the save folder itself only, and leaves every other file alone: the player's and the author's own
# hidden files, files below the save folder, a fresh one and one a second instance is still writing.
# A SAVEPATH that climbs out of its base folder, by ".." or through a link the game ships, is refused and the
# saves stay in the game folder; a link that stays inside is followed.
#   stale_temporary_files.sh EXE GAME_DIR   (a game whose save folder is saves/slot and which exits at once)
set -uo pipefail
exe=$1
source "$(dirname "$0")/headless_session.sh" stale-temporary-files "$2"

old() { mkdir -p "$(dirname "$1")" && echo "$2" >"$1" && touch -d '2001-01-01 00:00' "$1"; }
run() { timeout "$run_limit" "$exe" "$game" >"$work/stdout" 2>&1 || fail "exit status $? ($*)"; }
expect_gone() { for f in "$@"; do [ ! -e "$f" ] || fail "the stale temporary file $f is still there"; done; }
expect_kept() { for f in "$@"; do [ -e "$f" ] || fail "$f was removed"; done; }
ini() { printf '[WINDOWS]\nWIDTH=320\nHEIGHT=240\n' >"$game/system.ini" && printf '%s\n' "$@" >>"$game/system.ini"; }

# The save folder of the game: only the writer's own names go.
saves=$game/saves/slot
lookalikes=(.notes.backup .env.local1 .eslintrc.config .slot1.dat.Ab3dE9 .slot2.dat.tolvane-abc
    slot3.dat.tolvane-Ab3dE9 .tolvane-Ab3dE9 slot1.dat sub/.shot.png.tolvane-x0Y1z2)
for name in .slot1.dat.tolvane-Ab3dE9 "${lookalikes[@]}" .quiet.bin.tolvane-Q1w2E3; do
    old "$saves/$name" x
done
echo writing >"$saves/.slot4.dat.tolvane-R4t5Y6"
touch -d "@$(($(date +%s) + 3600))" "$saves/.slot4.dat.tolvane-R4t5Y6"
# second_instance: another instance's download, quiet since long before this start, holds its lock.
exec {quiet}<"$saves/.quiet.bin.tolvane-Q1w2E3"
flock -x "$quiet" || fail "cannot lock the quiet download"
run "own save folder" {quiet}<&-
exec {quiet}<&-
expect_gone "$saves/.slot1.dat.tolvane-Ab3dE9"
for name in "${lookalikes[@]}" .slot4.dat.tolvane-R4t5Y6 .quiet.bin.tolvane-Q1w2E3; do
    expect_kept "$saves/$name"
done

# SAVEPATH "." in the home folder: the home folder is the save folder, and only our own names there go.
export HOME=$work/home
home_files=(.bashrc.backup .ssh/.authorized_keys.backup .config/editor/.settings.backup
    .local/share/notes/.index.sqlite .config/.x.tolvane-Ab3dE9)
for name in "${home_files[@]}" .y.tolvane-Ab3dE9; do old "$HOME/$name" mine; done
for csidl in 40 5; do
    ini "SAVEPATH=." "SAVEPATH_CSIDL=$csidl"
    run "SAVEPATH=. SAVEPATH_CSIDL=$csidl"
    for name in "${home_files[@]}"; do expect_kept "$HOME/$name"; done
done
expect_gone "$HOME/.y.tolvane-Ab3dE9"

# SAVEPATH climbing out of the game folder: refused with a line in the log, saves in the game folder.
for climb in .. ../../.. 'saves/../..'; do
    rm -f "$work/saveg.dat" "$game/saveg.dat" "$work/.z.tolvane-Ab3dE9"
    old "$work/.z.tolvane-Ab3dE9" outside
    ini "SAVEPATH=$climb"
    run "SAVEPATH=$climb"
    grep -q "SAVEPATH=$climb leaves its base folder" "$work/stdout" || fail "no log line for SAVEPATH=$climb"
    expect_kept "$work/.z.tolvane-Ab3dE9" "$game/saveg.dat"
    [ ! -e "$work/saveg.dat" ] || fail "SAVEPATH=$climb saved outside the game folder"
done
# SAVEPATH through a link the game ships is judged where it leads: out of the game folder it is refused as
# a climb is, and neither the saves nor the sweep reach the folder it leads to.
mkdir -p "$work/outside/dir"
ln -s "$work/outside/dir" "$game/link"
for through in link/.. link; do
    rm -f "$game/saveg.dat"
    old "$work/outside/.z.tolvane-Ab3dE9" outside
    old "$work/outside/dir/.z.tolvane-Ab3dE9" outside
    ini "SAVEPATH=$through"
    run "SAVEPATH=$through"
    grep -q "SAVEPATH=$through leaves its base folder" "$work/stdout" || fail "no log line for SAVEPATH=$through"
    expect_kept "$work/outside/.z.tolvane-Ab3dE9" "$work/outside/dir/.z.tolvane-Ab3dE9" "$game/saveg.dat"
    for place in "$work/outside" "$work/outside/dir"; do
        [ ! -e "$place/saveg.dat" ] || fail "SAVEPATH=$through saved into $place"
    done
done
# A link that stays in the game folder leads to the save folder.
ln -s saves "$game/inside"
old "$saves/.slot5.dat.tolvane-Ab3dE9" x
rm -f "$saves/saveg.dat"
ini "SAVEPATH=inside/slot"
run "SAVEPATH=inside/slot"
! grep -q "leaves its base folder" "$work/stdout" || fail "SAVEPATH=inside/slot was refused"
expect_kept "$saves/saveg.dat"
expect_gone "$saves/.slot5.dat.tolvane-Ab3dE9"
[ "$failed" = 0 ] || { cat "$work/stdout"; exit 1; }
