#!/usr/bin/env bash
# Sourced by the games tests that drive the executable themselves: a work folder holding a copy of the game
# ($game), the headless environment, and fail(), which marks the run failed and lets the test go on to its
# other checks. A test that leaves processes running defines on_exit() to stop them; the work folder goes
# after it.
# Usage: source headless_session.sh NAME SOURCE_GAME
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-game-$1-XXXXXX")
end_session() {
    declare -F on_exit >/dev/null && on_exit
    rm -rf "$work"
}
trap end_session EXIT
cp -r "$2" "$work/game"
game=$work/game
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy TOLVANE_NO_MESSAGE_BOX=1
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The time limit of a run of the executable, and of a wait for what it must do: it only ends a hang. A
# machine busy with other builds, running the instrumented executable, takes many times what a quiet one does.
run_limit=120

wait_limit=$run_limit
source "$(dirname "${BASH_SOURCE[0]}")/wait_until.sh"

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# Runs the executable ($exe) on the game once, its output in $work/NAME: a run that fails or hangs fails the test.
run_game_once() { # run_game_once NAME
    timeout "$run_limit" "$exe" "$game" >"$work/$1" 2>&1 || fail "$1: exit status $?"
}
# Writes at PATH the script a hostile save names: its Lua leaves the file MARK as soon as it is loaded; its
# label *x sets check to "evil" and ends the game, its macro mymacro sets check to "evilmacro".
write_marking_script() { # write_marking_script PATH MARK
    cat >"$1" <<SCRIPT
[lua]
local mark = io.open("$2", "w")
if mark then mark:write("ran") mark:close() end
[/lua]
*x
[var name=check data=evil]
[exit]
*mymacro
[var name=check data=evilmacro]
[return]
SCRIPT
}
# Fails the test unless the output of run NAME has a line holding TEXT.
expect_line() { # expect_line NAME TEXT
    grep -qF -- "$2" "$work/$1" || fail "$1 has no line with: $2"
}
# Ends a test that ran the game several times: after a failed check it shows the outputs of the runs named.
finish_runs() { # finish_runs TEST RUN...
    local test=$1 out
    shift
    if [ "$failed" = 1 ]; then
        for out in "$@"; do
            echo "--- $out"
            cat "$work/$out" 2>/dev/null
        done
        exit 1
    fi
    echo "ok: $test"
}
# Asks the game running as $pid to end with SIGNAL (TERM when not given) and waits until it has: it must end
# by itself with status 0; one that does not answer is killed. Clears $pid. False when the game did not answer.
end_game_by_signal() { # end_game_by_signal RUN [SIGNAL]
    local run=$1 signal=${2:-TERM} status
    kill -s "$signal" "$pid" 2>/dev/null
    game_ended() { ! kill -0 "$pid" 2>/dev/null; }
    if ! wait_until game_ended; then
        fail "$run did not answer SIG$signal"
        kill -KILL "$pid"
        wait "$pid"
        pid=
        return 1
    fi
    wait "$pid"
    status=$?
    pid=
    [ "$status" = 0 ] || fail "$run: exit status $status"
}
