#!/usr/bin/env bash
# Runs a sound game with SDL's disk audio driver and checks the levels of what was mixed. The game folder
# holds main.iet and system.ini, "fixtures" (lines "NAME RATE CHANNELS MILLISECONDS LEVEL [FREQUENCY]": WAVE
# files made by make_wave; "NAME.png WIDTH HEIGHT": pictures made by make_png) and "levels" (lines
# "LEFT RIGHT MILLISECONDS [MOST]": plateaus of the output, in per mille of full scale, that must appear in
# this order and last at least that long, and at most MOST milliseconds when given; "#" starts a comment).
#   sound_disk.sh EXE TOOLS_DIR GAME_DIR
set -uo pipefail
exe=$1
tools=$2
source_game=$3
name=$(basename "$source_game")

source "$(dirname "$0")/headless_session.sh" "sound-$name" "$source_game"

while read -r file arguments; do
    case "$file" in
    '' | '#'*) continue ;;
    *.png) maker=make_png ;;
    *) maker=make_wave ;;
    esac
    # shellcheck disable=SC2086 # the line's numbers, one argument each
    "$tools/$maker" "$game/$file" ${arguments%%#*} || exit 1
done <"$game/fixtures"

# The disk driver writes in real time (one period per period's duration), so the output follows the
# game's clock; without a delay it would write as fast as it can and run far ahead of the frames. It paces
# itself by sleeping, so a loaded machine that holds it up leaves it behind the clock by that long: each
# game waits well beyond the plateaus it asks for.
# Software drawing: on llvmpipe, the OpenGL of headless machines, the first draw of each shader stalls the
# drawing thread, which also refills the sound buffers, for longer than the levels allow.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/out.raw
export TOLVANE_DISABLE_GL=1
unset SDL_DISKAUDIODELAY

timeout "$run_limit" "$exe" "$game" >"$work/stdout" 2>"$work/stderr"
status=$?
if [ "$status" != 0 ]; then
    echo "FAIL: exit status $status"
    cat "$work/stdout" "$work/stderr"
    exit 1
fi
"$tools/audio_levels" "$work/out.raw" 48000 20 3 >"$work/levels" || exit 1

# Each expected plateau must be found after the previous one.
source "$(dirname "$0")/audio_plateaus.sh"
missing=$(missing_plateau "$work/levels" "$game/levels") || fail "no plateau $missing (in order)"
if [ "$failed" = 1 ]; then
    echo "--- plateaus found (left right ms):"
    cat "$work/levels"
    echo "--- stdout:"
    tail -20 "$work/stdout"
    exit 1
fi
cat "$work/levels"
echo "PASS: $name"
