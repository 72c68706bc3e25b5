#!/usr/bin/env bash
# The executable is started three times on one game folder: the first run sets a "g." and an "s." variable
# and exits (the global and system files are written), the second run reads them back after a restart, and
# the third finds a damaged global file, reports it and still runs with the system file. Then a scene of
# layers and sounds is saved to a slot, and a fourth start loads it: the screenshot, the variables, the
# layers and the playing sounds are those of the first, and a slot cut short is refused.
#   save_restart.sh EXE TOOLS_DIR GAME_DIR
set -uo pipefail
exe=$1
tools=$2
source_game=$3

source "$(dirname "$0")/headless_session.sh" save-restart "$source_game"
run() { # run NAME SCRIPT: main.iet becomes SCRIPT, output goes to $work/NAME
    cp "$game/$2" "$game/main.iet"
    run_game_once "$1"
}

run first first.iet
for file in saveg.dat system.dat; do
    [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "saves/$file is not a save file"
done
run second second.iet
expect_line second '[var data="$g.kept"(kept) name="check"]'
expect_line second '[var data="$s.custom"(900) name="sys"]'

head -c 20 "$game/saves/saveg.dat" >"$work/cut" && mv "$work/cut" "$game/saves/saveg.dat"
run third second.iet
expect_line third "cannot load saveg.dat"
expect_line third '[var data="$g.kept"(0) name="check"]'
expect_line third '[var data="$s.custom"(900) name="sys"]'

# The scene's checks: every "check" line of its trace, in order, without the file name.
checks() { grep -a 'name="check"' "$work/$1" | sed 's/^[^ ]* //'; }
rm -rf "$game/saves"
"$tools/make_wave" "$game/music.wav" 44100 2 1000 500 || exit 1
"$tools/make_wave" "$game/effect.wav" 22050 1 1000 300 || exit 1
run scene start.iet
expect_line scene '[var data="$snd.0.playing"(2) name="check"]'
expect_line scene '[var data="$box.left"(40) name="check"]'
run reload start.iet
expect_line reload '[load file="slot1.dat"]'
[ "$(checks scene)" = "$(checks reload)" ] || fail "the loaded scene's checks differ from the saved one's"
[ "$(checks reload | wc -l)" = 8 ] || fail "the loaded scene did not run its 8 checks"
cmp -s "$game/saves/before.png" "$game/saves/after.png" || fail "the loaded screen differs from the saved one"
[ "$(convert "$game/saves/after.png" -alpha off -format '%[hex:p{50,40}]' info: 2>&1)" = FF0000 ] ||
    fail "the loaded screen does not show the moved box"

# A slot cut short: the load is refused with a message and the game goes on after the load tag.
head -c 40 "$game/saves/slot1.dat" >"$work/cut" && mv "$work/cut" "$game/saves/slot1.dat"
run broken start.iet
expect_line broken "cannot load slot1.dat"
expect_line broken "ロードできませんでした"
[ "$(checks scene)" = "$(checks broken)" ] || fail "the game did not go on after the refused load"

finish_runs save_restart first second third scene reload broken
