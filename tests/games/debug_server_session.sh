#!/usr/bin/env bash
# Sourced by the debug server's games tests: the headless session, a loopback port no one listens on (from
# the range the debug tag accepts) that the game's "port.iet" starts the server on, and start_debug_engine,
# which starts the game and waits for the address line its server writes to standard error (whatever the
# debug log), setting engine, url and token (wait_for_address waits for that line alone). The debug log
# (standard output) goes to $work/log, standard error to $work/stderr. The engine still running is stopped when the test ends; stop_debug_engine stops it before,
# and finish_debug_test ends the test.
# Usage: source debug_server_session.sh NAME SOURCE_GAME, with exe set.
engine=
on_exit() { [ -n "$engine" ] && kill "$engine" 2>/dev/null; }
source "$(dirname "${BASH_SOURCE[0]}")/headless_session.sh" "$1" "$2"

for _ in $(seq 50); do
    port=$((20000 + RANDOM % 20000))
    [ -z "$(ss -ltnH "sport = :$port" 2>/dev/null)" ] && break
done
printf '[debug server=%s]\n[return]\n' "$port" >"$game/port.iet"

start_debug_engine() {
    # Emptied here, not only by the engine's redirection: that runs in the background job, which a loaded
    # machine may start after wait_for_address has read the last run's address from the old file.
    : >"$work/log"
    : >"$work/stderr"
    "$exe" "$game" >"$work/log" 2>"$work/stderr" &
    engine=$!
    wait_for_address
}

# Waits for the address line of the running engine's server on standard error, setting url and token.
wait_for_address() {
    url=
    wait_until server_line
    [ -n "$url" ] || { cat "$work/log" "$work/stderr"; echo "FAIL: no server line on standard error"; exit 1; }
    token=${url##*=}
}

# Sets url from the address line of standard error; 1 while there is none.
server_line() {
    url=$(grep -o "^tolvane: debug server at http://127.0.0.1:$port/[a-z]*?token=[0-9a-f]*" "$work/stderr" | head -1)
    url=${url#tolvane: debug server at }
    [ -n "$url" ]
}

stop_debug_engine() {
    kill "$engine"
    wait "$engine" 2>/dev/null
    engine=
}

# finish_debug_test NAME [FILE...]: on a failure the debug log, standard error and the ends of the files, and
# exit 1; otherwise the ok line.
finish_debug_test() {
    local name=$1 file
    shift
    if [ "$failed" = 1 ]; then
        echo "--- log"
        cat "$work/log"
        echo "--- stderr"
        cat "$work/stderr"
        for file in "$@"; do
            echo "--- $(basename "$file")"
            tail -20 "$file"
        done
        exit 1
    fi
    echo "ok: $name"
}
