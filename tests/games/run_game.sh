#!/usr/bin/env bash
# Runs the executable on a copy of a game folder without a display and checks the game's "expect" file.
# Lines of "expect" (blank lines and lines starting with # are skipped):
#   args A B ...        arguments after the game folder
#   env NAME=VALUE      extra environment
#   timeout SECONDS     time limit of the run (default $run_limit of headless_session.sh)
#   exit N              the exit status (default 0)
#   stdout TEXT         a line of standard output contains TEXT (the debug log in debug mode 1)
#   stderr TEXT         a line of standard error contains TEXT
#   file PATH           the run left this file or folder in the game folder
#   nofile PATH         ... and not this one
#   pixel PATH X Y RRGGBB  the PNG image PATH in the game folder has this colour at X,Y (alpha ignored)
#   min-ms N            the run took at least N milliseconds
#   cpu-ms-below N      the run used less than N milliseconds of processor time (user and system); not
#                       checked in a sanitizer build, where instrumentation multiplies processor time
#   first-instance      a first instance is started and kept running while the checked run starts
set -uo pipefail
exe=$1
source_game=$2
name=$(basename "$source_game")

on_exit() {
    kill "${first_pid:-}" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" "$name" "$source_game"

args=() envs=() limit=$run_limit want_exit=0 first=0
checks=()
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
    '' | '#'*) ;;
    'args '*) read -r -a args <<<"${line#args }" ;;
    'env '*) envs+=("${line#env }") ;;
    'timeout '*) limit=${line#timeout } ;;
    'exit '*) want_exit=${line#exit } ;;
    first-instance) first=1 ;;
    *) checks+=("$line") ;;
    esac
done <"$source_game/expect"

if [ "$first" = 1 ]; then
    env "${envs[@]}" "$exe" "$game" "${args[@]}" >"$work/first.out" 2>&1 &
    first_pid=$!
    # The first instance takes its lock as it starts, which may take many seconds on a loaded machine. The
    # kernel's lock table tells when it holds it; a probe of the lock itself could take it in the very moment
    # the first instance tries.
    lock_held() {
        local inode
        inode=$(stat -c %i "$XDG_RUNTIME_DIR"/tolvane-*.lock 2>/dev/null) && grep -q ":$inode " /proc/locks
    }
    deadline=$((SECONDS + limit))
    until lock_held; do
        kill -0 "$first_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || {
            fail "the first instance took no lock"
            cat "$work/first.out"
            exit 1
        }
        sleep 0.05
    done
fi

start=$(date +%s%N)
TIMEFORMAT='%3U %3S'
# A game that does not answer the termination request either (a frame step that spins) is killed soon after,
# so that the test fails instead of hanging.
{ time env "${envs[@]}" timeout -k 10 "$limit" "$exe" "$game" "${args[@]}" >"$work/stdout" 2>"$work/stderr"; } 2>"$work/cpu"
status=$?
read -r cpu_user cpu_system <"$work/cpu"
cpu_ms=$(awk -v u="$cpu_user" -v s="$cpu_system" 'BEGIN { printf "%d", (u + s) * 1000 }')
elapsed_ms=$((($(date +%s%N) - start) / 1000000))

[ "$status" = 124 ] && fail "no exit within ${limit}s"
[ "$status" = 137 ] && fail "no exit within ${limit}s, nor on the termination request that followed"
[ "$status" = "$want_exit" ] || fail "exit status $status, expected $want_exit"
for check in "${checks[@]}"; do
    kind=${check%% *}
    text=${check#* }
    case "$kind" in
    stdout | stderr) grep -qF -- "$text" "$work/$kind" || fail "$kind has no line with: $text" ;;
    file) [ -e "$game/$text" ] || fail "missing file: $text" ;;
    nofile) [ ! -e "$game/$text" ] || fail "unexpected file: $text" ;;
    pixel)
        read -r image x y want <<<"$text"
        got=$(convert "$game/$image" -alpha off -format "%[hex:p{$x,$y}]" info: 2>&1)
        [ "${got^^}" = "${want^^}" ] || fail "pixel $x,$y of $image is $got, expected $want"
        ;;
    min-ms) [ "$elapsed_ms" -ge "$text" ] || fail "ended after ${elapsed_ms} ms, expected at least $text" ;;
    cpu-ms-below)
        [ -n "${TOLVANE_GAMES_SANITIZED:-}" ] || [ "$cpu_ms" -lt "$text" ] ||
            fail "used ${cpu_ms} ms of processor time, expected below $text"
        ;;
    *) fail "unknown check: $check" ;;
    esac
done
if [ "$failed" = 1 ]; then
    echo "--- stdout"; cat "$work/stdout"
    echo "--- stderr"; cat "$work/stderr"
    exit 1
fi
echo "ok: $name (exit $status in ${elapsed_ms} ms, ${cpu_ms} ms of processor time)"
