#!/usr/bin/env bash
# A termination request during a transition saves the game as "autosave.dat" on its way out, and a start
# that loads it goes on after the transition: the transition's tween is not saved, so the loaded game is as
# its end leaves it. The second start loads with a crossfade of its own and is ended in that; the third
# loads what the second saved.
#   autosave_transition.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" autosave-transition "$2"

# end_in NAME TEXT: starts the game, waits for the trace line holding TEXT, asks it to end and waits for it.
end_in() {
    local run=$1 text=$2
    "$exe" "$game" >"$work/$run" 2>&1 &
    pid=$!
    traced() { grep -qF -- "$text" "$work/$run"; }
    wait_until traced || fail "$run never reached: $text"
    end_game_by_signal "$run" || return
    [ "$(head -c 3 "$game/saves/autosave.dat" 2>/dev/null)" = QZV ] || fail "$run wrote no autosave.dat"
    if grep -qF 'data="AFTER"' "$work/$run"; then fail "$run went past its transition"; fi
}

end_in first '[trans time="600000" type="1"]'
end_in second '[load file="autosave.dat" time="600000" type="1"]'
run_game_once third
expect_line third '[load file="autosave.dat"]'
expect_line third '[debugprint data="AFTER"]'

finish_runs autosave_transition first second third
