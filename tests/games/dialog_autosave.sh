#!/usr/bin/env bash
# A termination request while the dialog is up saves the game as "autosave.dat" on its way out, and a start
# that loads it asks again: the dialog is not saved, so the loaded game runs the dialog tag once more instead of
# going on with its variables unset. Each start is ended while its dialog waits for the player.
#   dialog_autosave.sh EXE GAME_DIR
set -uo pipefail
exe=$1

on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" dialog-autosave "$2"

asked='[dialog message="Taro" textfield="f.name" title="Name" varname="f.ok"]'

# end_in NAME TEXT: starts the game, waits for the trace line holding TEXT, asks it to end and waits for it.
end_in() {
    local run=$1 text=$2
    "$exe" "$game" >"$work/$run" 2>&1 &
    pid=$!
    game_ended() { ! kill -0 "$pid" 2>/dev/null; }
    # A game that runs past its dialog ends by itself: that is a failure, not a wait to sit out.
    traced_or_ended() { grep -qF -- "$text" "$work/$run" || game_ended; }
    wait_until traced_or_ended || fail "$run never reached: $text"
    grep -qF -- "$text" "$work/$run" || fail "$run ended without reaching: $text"
    end_game_by_signal "$run" || return
    [ "$(head -c 3 "$game/saves/autosave.dat" 2>/dev/null)" = QZV ] || fail "$run wrote no autosave.dat"
    if grep -qF 'data="ANSWERED"' "$work/$run"; then fail "$run went past its dialog"; fi
}

end_in first "$asked"
end_in second "$asked"
expect_line second '[load file="autosave.dat"]'
# The dialog the second start shows is the loaded game's: its own script loads before it reaches one.
[ "$(grep -cF -- "$asked" "$work/second")" = 1 ] || fail "second asked other than once"

finish_runs dialog_autosave first second
