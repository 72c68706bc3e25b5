#!/usr/bin/env bash
# The executable is started three times on one game folder: the first run sets a "g." and an "s." variable
# and exits (the global and system files are written), the second run reads them back after a restart, and
# the third finds a damaged global file, reports it and still runs with the system file.
set -uo pipefail
exe=$1
source_game=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-game-save-restart-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$source_game" "$work/game"
game=$work/game
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy TOLVANE_NO_MESSAGE_BOX=1
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
run() { # run NAME SCRIPT: main.iet becomes SCRIPT, output goes to $work/NAME
    cp "$game/$2" "$game/main.iet"
    timeout 10 "$exe" "$game" >"$work/$1" 2>&1 || fail "$1: exit status $?"
}
expect_line() { grep -qF -- "$2" "$work/$1" || fail "$1 has no line with: $2"; }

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

if [ "$failed" = 1 ]; then
    for out in first second third; do
        echo "--- $out"
        cat "$work/$out" 2>/dev/null
    done
    exit 1
fi
echo "ok: save_restart"
