#!/usr/bin/env bash
# Plays one game of the authors' guide (examples/guide/) as written, clicking where the player would, and
# checks what it showed and did. The checks file lists, in order of use:
#   click X Y        the next click goes to X,Y of the window (after the listed ones, clicks go to the middle)
#   stdout TEXT      a line of the trace (debug level 3, set on the copy) contains TEXT
#   nostdout TEXT    ... no line contains TEXT
#   file PATH        the game left this file in its folder
#   save PATH        the game left this file below the user's data folder (its SAVEPATH_CSIDL=28 save folder)
#   runs N           play the game N times in a row on the same copy and save folder; every run must pass
#                    every check, and all runs must leave the same trace
#   bright X Y W H   the first screenshot (at the first click wait) has text (bright pixels) in that rectangle
# The game must end by itself, with status 0, once clicked through, and leave its own folder as it was.
# Usage: guide_x11.sh EXECUTABLE GAME CHECKS
source "$(dirname "$0")/x11_session.sh"
command -v import >/dev/null || { echo "skipped: ImageMagick is not installed"; exit 77; }
checks=$3
game_copy_hook() {
    sed -i 's/^DEBUG_LEVEL=.*/DEBUG_LEVEL=3/' "$work/game/system.ini"
    export XDG_DATA_HOME=$work/data
}
start_game "$1" "$2"

clicks=()
while read -r kind x y _; do
    [ "$kind" = click ] && clicks+=("$x $y")
done <"$checks"

# One run, from the first click wait to the game's end.
play() {
    for _ in $(seq 100); do
        grep -qE '\[(@|stop)\]$' "$work/stdout" && break
        sleep 0.1
    done
    grep -qE '\[(@|stop)\]$' "$work/stdout" || fail "no click wait came"
    sleep 1.5
    import -window "$window" "$work/first.png" 2>/dev/null || fail "no screenshot could be taken"
    [ -n "${GUIDE_SHOT:-}" ] && cp "$work/first.png" "$GUIDE_SHOT"

    # Clicks until the game ends: the listed places first, then the middle of the window.
    n=0
    for _ in $(seq 40); do
        kill -0 "$game_pid" 2>/dev/null || break
        if [ "$n" -lt "${#clicks[@]}" ]; then read -r x y <<<"${clicks[$n]}"; else x=320 y=180; fi
        n=$((n + 1))
        xdotool mousemove --window "$window" "$x" "$y"
        sleep 0.2
        xdotool click 1
        sleep 1
    done
    wait_exit "the game did not end after 40 clicks"
}

# The checks file against the run just played.
check_run() {
    while IFS= read -r line; do
        kind=${line%% *}
        text=${line#* }
        case "$kind" in
        '' | '#'* | click | runs) ;;
        stdout) grep -qF -- "$text" "$work/stdout" || fail "the trace has no line with: $text" ;;
        nostdout) grep -qF -- "$text" "$work/stdout" && fail "the trace has a line with: $text" ;;
        file) [ -e "$work/game/$text" ] || fail "missing file: $text" ;;
        save) [ -e "$XDG_DATA_HOME/$text" ] || fail "missing save file: $text" ;;
        bright)
            read -r x y w h <<<"$text"
            share=$(convert "$work/first.png" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray -threshold 85% \
                -format '%[fx:mean]' info:)
            awk -v s="$share" 'BEGIN { exit !(s > 0.005) }' || fail "no text at $text on the first screen ($share)"
            ;;
        *) fail "unknown check: $line" ;;
        esac
    done <"$checks"
    # Errors the engine reports (level 1) name the script and line with a message after the tag.
    grep -E '^[^ ]+\.iet\([0-9]+\): \[[^]]*\] ' "$work/stdout" && fail "the engine reported errors"
}

runs=$(awk '$1 == "runs" { print $2 }' "$checks")
for run in $(seq "${runs:-1}"); do
    [ "$run" -gt 1 ] && launch_game "$1"
    play
    check_run
    cp "$work/stdout" "$work/trace.$run"
    if [ "$run" -gt 1 ] && ! diff -u "$work/trace.1" "$work/trace.$run" >"$work/trace.diff"; then
        cat "$work/trace.diff"
        fail "run $run left another trace than the first"
    fi
done
# Nothing in the game's own folder changed but the trace level the test set.
if ! diff -rq -x system.ini "$2" "$work/game" >"$work/folder.diff"; then
    cat "$work/folder.diff"
    fail "the game wrote into its folder"
fi
echo "ok: $(basename "$2") played through"
