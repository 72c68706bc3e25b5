#!/usr/bin/env bash
# Plays one game of the authors' guide (examples/guide/) as written, doing what the player would, and checks
# what it showed and did. The checks file lists actions, which run in order once the first click wait shows
# (after them, clicks go to the middle of the window until the game ends), and checks:
#   click X Y [BUTTON]   click at X,Y of the window (button 1 by default; 3 is the right button, 4 the wheel up)
#   move X Y             move the pointer to X,Y
#   press X Y            press the left button at X,Y (a drag: move, then a shot that shows where it went, then
#                        release, so that the game has taken each part before the next comes)
#   release              let the left button go where the pointer is
#   key KEY              press a key (xdotool's names: Return, Escape, ...)
#   wait TEXT            wait until a line of the trace contains TEXT: an action that only the state a tag
#                        opens takes (a key for a dialog, a click for the next click wait) must not reach the
#                        engine before that tag has run, which on a loaded machine may be long after the last
#                        action
#   dialog               wait until the text-input dialog shows in the window and can answer: it takes no key or
#                        click in its first half second, so a player's answer comes after it has been seen
#   shot NAME            take a screenshot called NAME
#   watch NAME X Y RRGGBB...  note the colours shown at X,Y until each one listed was seen (a loaded machine
#                        looks at the window seldom: it looks for as long as any other wait)
#   stdout TEXT          a line of the trace (debug level 3, set on the copy) contains TEXT
#   nostdout TEXT        ... no line contains TEXT
#   file PATH            the game left this file in its folder
#   save PATH            the game left this file below the user's data folder (its SAVEPATH_CSIDL=28 save folder)
#   runs N               play the game N times in a row on the same copy and save folder; every run must pass
#                        every check, and all runs must leave the same trace
#   run N                the lines after it, up to the next "run", are run N's alone (the lines before the
#                        first "run" are every run's); runs that do different things leave different traces,
#                        which are then not compared: what a run keeps for the next (settings, saves) shows so
#   renderers both       then play it all again on a fresh copy and save folder with the software renderer
#                        forced (the first pass draws with the GPU renderer)
#   bright NAME X Y W H  the screenshot NAME has text (bright pixels) in that rectangle; "first" is the one taken
#                        at the first click wait
#   dark NAME X Y W H    ... has none there
#   pixel NAME X Y RRGGBB  the screenshot NAME shows that colour at X,Y
#   seen NAME RRGGBB     the watch NAME saw that colour
#   sound LEFT RIGHT MS  the mixed sound holds this plateau (per mille of full scale, after the ones listed before
#                        it); the game then plays with SDL's disk sound driver and draws in software, so that
#                        the first draws of the GPU's shaders cannot hold up the sound
# Colours may be off by 24 in each channel. The game must end by itself, with status 0, once played through,
# and leave its own folder as it was.
# Usage: guide_x11.sh EXECUTABLE GAME CHECKS TOOLS_DIR
source "$(dirname "$0")/x11_session.sh"
source "$(dirname "$0")/audio_plateaus.sh"
need_imagemagick
checks=$3
run_checks=$checks # the lines of the run being played (see "run N")
tools=$4
if grep -q '^sound ' "$checks"; then
    game_audio_driver=disk
    export TOLVANE_DISABLE_GL=1
    unset SDL_DISKAUDIODELAY
fi
game_copy_hook() {
    sed -i 's/^DEBUG_LEVEL=.*/DEBUG_LEVEL=3/' "$work/game/system.ini"
    export XDG_DATA_HOME=$work/data SDL_DISKAUDIOFILE=$work/sound.raw
}
start_game "$1" "$2"
renderer=gpu

screenshot() { # name
    import -window "$window" "$work/shot-$1.png" 2>/dev/null || fail "no screenshot could be taken"
}

# Takes the screenshot NAME again until the checks of the file about it hold: what the game shows after an
# action comes in its own time, far later on a loaded machine than on a quiet one. check_run judges the last.
screenshot_until_shown() { # name
    screenshot "$1"
    wait_until shot_retaken_and_shown "$1"
}
shot_retaken_and_shown() {
    shot_checks_hold "$1" && return 0
    import -window "$window" "$work/shot-$1.png" 2>/dev/null
    return 1
}
shot_checks_hold() {
    local kind name rest
    while read -r kind name rest; do
        case "$kind" in
        bright | dark | pixel) [ "$name" = "$1" ] && ! shot_check "$kind $name $rest" && return 1 ;;
        esac
    done <"$run_checks"
    return 0
}

# One check of a screenshot ("bright ...", "dark ...", "pixel ..."): true when it holds, with $why saying what
# was seen when it does not.
shot_check() {
    local kind=${1%% *} text=${1#* } name x y w h share want seen
    case "$kind" in
    bright | dark)
        read -r name x y w h <<<"$text"
        share=$(convert "$work/shot-$name.png" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray \
            -threshold 85% -format '%[fx:mean]' info:)
        if [ "$kind" = bright ]; then
            why="no text at $x $y $w $h on $name ($share)"
            awk -v s="$share" 'BEGIN { exit !(s > 0.005) }'
        else
            why="text at $x $y $w $h on $name ($share)"
            awk -v s="$share" 'BEGIN { exit !(s <= 0.005) }'
        fi
        ;;
    pixel)
        read -r name x y want <<<"$text"
        seen=$(convert "$work/shot-$name.png" -format "%[hex:p{$x,$y}]" info: | cut -c1-6)
        why="$name shows $seen at $x,$y, not $want"
        near "$want" "$seen"
        ;;
    esac
}

# One action of the checks file.
act() {
    local kind=$1 x=${2:-} y=${3:-} a=${4:-} b=${5:-}
    shift $(($# < 5 ? $# : 5))
    case "$kind" in
    click)
        xdotool mousemove --window "$window" "$x" "$y"
        sleep 0.2
        xdotool click "${a:-1}"
        ;;
    move) xdotool mousemove --window "$window" "$x" "$y" ;;
    press) xdotool mousemove --window "$window" "$x" "$y" mousedown 1 ;;
    release) xdotool mouseup 1 ;;
    key) xdotool key "$x" ;;
    shot)
        screenshot_until_shown "$x"
        return
        ;;
    watch)
        : >"$work/watch-$x"
        local colours=("$b" "$@")
        wait_until watched_all "$x" "$y,$a" "${colours[@]}"
        return
        ;;
    esac
    sleep 1
}

# One run, from the first click wait to the game's end.
play() {
    wait_until grep -qE '\[(@|stop)\]$' "$work/stdout" || fail "no click wait came"
    sleep 1.5
    screenshot_until_shown first
    [ -n "${GUIDE_SHOT:-}" ] && cp "$work/shot-first.png" "$GUIDE_SHOT"

    # Each step is said as it starts: when a step hangs, ctest's timeout shows where.
    while read -r kind rest <&3; do
        case "$kind" in
        wait | dialog | click | move | press | release | key | shot | watch) ;;
        *) continue ;;
        esac
        echo "$renderer: $kind $rest"
        if [ "$kind" = wait ]; then
            wait_for "$rest" || fail "$renderer: the trace never showed: $rest"
        elif [ "$kind" = dialog ]; then
            wait_dialog_can_answer || fail "$renderer: the dialog never showed in the window"
        else
            game_ended && fail "$renderer: the game ended before: $kind $rest"
            # shellcheck disable=SC2086 # the rest is the action's arguments
            act "$kind" $rest
        fi
    done 3<"$run_checks"
    # Then clicks in the middle of the window until the game ends: here ending is what is waited for, and it
    # may come at any moment (the window may already be gone while the exit save is written).
    echo "$renderer: clicks until the game ends"
    for _ in $(seq 40); do
        game_ended && break
        act click 320 180
    done
    wait_exit "the game did not end after 40 clicks"
    echo "$renderer: the game ended; checking what it showed and did"
}

# Notes the colour at a point in the watch NAME; true once each colour listed has been seen there.
watched_all() { # name x,y colour...
    local name=$1 point=$2 colour
    shift 2
    echo "$(window_colours "$point")" >>"$work/watch-$name"
    for colour in "$@"; do seen_in "$work/watch-$name" "$colour" || return 1; done
}

# Whether colour a (RRGGBB) is within 24 of colour b in every channel.
near() { close_colours "$1" "$2" 24; }

# Whether the colours noted in a file (one a line) hold one near the colour.
seen_in() {
    local colour
    while read -r colour; do near "$2" "$colour" && return 0; done <"$1"
    return 1
}

# The checks file against the run just played.
check_run() {
    while IFS= read -r line; do
        kind=${line%% *}
        text=${line#* }
        case "$kind" in
        '' | '#'* | runs | run | renderers | sound) ;;
        click | move | press | release | key | shot | watch | wait | dialog) ;;
        stdout) grep -qF -- "$text" "$work/stdout" || fail "the trace has no line with: $text" ;;
        nostdout) grep -qF -- "$text" "$work/stdout" && fail "the trace has a line with: $text" ;;
        file) [ -e "$work/game/$text" ] || fail "missing file: $text" ;;
        save) [ -e "$XDG_DATA_HOME/$text" ] || fail "missing save file: $text" ;;
        bright | dark | pixel) shot_check "$line" || fail "$why" ;;
        seen)
            read -r name want <<<"$text"
            seen_in "$work/watch-$name" "$want" || fail "the watch $name never saw $want in $(wc -l <"$work/watch-$name") looks:" \
                "$(sort -u "$work/watch-$name" | tr '\n' ' ')"
            ;;
        *) fail "unknown check: $line" ;;
        esac
    done <"$run_checks"
    # Errors the engine reports (level 1) name the script and line with a message after the tag; so does the
    # trace's note of a change of message layer (level 3), which is no error.
    grep -E '^ *[^ ]+\.iet\([0-9]+\): \[[^]]*\] ' "$work/stdout" | grep -v 'メッセージレイヤーが .* に変更されました。' &&
        fail "the engine reported errors"
    if [ "${game_audio_driver:-}" = disk ]; then
        "$tools/audio_levels" "$work/sound.raw" 48000 20 3 >"$work/levels" || fail "the sound could not be read"
        grep '^sound ' "$checks" | cut -d' ' -f2- >"$work/sound.expected"
        if ! missing=$(missing_plateau "$work/levels" "$work/sound.expected"); then
            echo "--- plateaus of the sound (left right ms):"
            cat "$work/levels"
            fail "the sound has no plateau $missing (in order)"
        fi
    fi
}

# Every run of one pass, then the game's own folder: nothing in it changed but the trace level the test set.
play_pass() {
    local runs run
    runs=$(awk '$1 == "runs" { print $2 }' "$checks")
    for run in $(seq "${runs:-1}"); do
        [ "$run" -gt 1 ] && launch_game "$1"
        run_checks=$work/checks.$run
        awk -v run="$run" '$1 == "run" { section = $2; next } section == "" || section == run' "$checks" >"$run_checks"
        play
        check_run
        cp "$work/stdout" "$work/trace.$run"
        if [ "$run" -gt 1 ] && ! grep -q '^run ' "$checks" &&
            ! diff -u "$work/trace.1" "$work/trace.$run" >"$work/trace.diff"; then
            cat "$work/trace.diff"
            fail "run $run left another trace than the first"
        fi
    done
    if ! diff -rq -x system.ini "$2" "$work/game" >"$work/folder.diff"; then
        cat "$work/folder.diff"
        fail "the game wrote into its folder"
    fi
}

play_pass "$1" "$2"
if grep -qx 'renderers both' "$checks" && [ -z "${TOLVANE_DISABLE_GL:-}" ]; then
    echo "ok: played through on the GPU renderer; now on the software renderer"
    cleanup
    trap - EXIT
    export TOLVANE_DISABLE_GL=1
    renderer=software
    start_game "$1" "$2"
    play_pass "$1" "$2"
fi
echo "ok: $(basename "$2") played through"
