#!/usr/bin/env bash
# The debug server under a local process that opens a thousand connections a second, half of them holding a
# slow head and half asking without the token: every request with the token is still answered, with the
# variable's value, and a Lua body just under the size limit still arrives whole. The flood's pace is measured
# around each request, and the engine is judged against what the flood reached (see below). How fast the
# answers come is the machine's as much as the engine's: the one-second goal is kept by
# bench/debug_server_flood.cpp, and the times are only shown here.
set -uo pipefail
exe=$1
flood=$2
source_game=$3

command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }
flooder=
source "$(dirname "$0")/debug_server_session.sh" debug-server-flood "$source_game"
on_exit() {
    [ -n "$engine" ] && kill "$engine" 2>/dev/null
    [ -n "$flooder" ] && kill "$flooder" 2>/dev/null
}
start_debug_engine
base=http://127.0.0.1:$port
header=(-H "X-Debug-Token: $token")

# The body defines a string of its own size and a function that answers with its length.
{
    printf 'big = [['
    head -c 3900000 /dev/zero | tr '\0' a
    printf ']]\nfunction big_length(engine) engine:setHttpResponse(tostring(#big)) end\n'
} >"$work/big.lua"

# The flood runs until the requests are done (two minutes at the most), noting how many connections it has
# started every tenth of a second.
pace=1000
"$flood" "$port" "$pace" 120 >"$work/flood" 2>"$work/flood_err" &
flooder=$!
# The connections started by the flood up to the wall-clock time given (milliseconds), and when it noted them.
flood_at() { awk -v t="$1" '$1 <= t { line = $0 } END { print line }' "$work/flood"; }
# The pace (connections a second) the flood kept in the second before the time given.
pace_before() {
    local now then
    read -r -a now <<<"$(flood_at "$1")"
    read -r -a then <<<"$(flood_at $(($1 - 1000)))"
    [ "${#now[@]}" = 2 ] && [ "${#then[@]}" = 2 ] && [ "${now[0]}" -gt "${then[0]}" ] || { echo 0; return; }
    echo $(((now[1] - then[1]) * 1000 / (now[0] - then[0])))
}
# A request is judged under the flood it met: the connections the server had to take in the second before
# its answer.
flood_ran_a_second() { [ "$(awk 'NR == 1 { first = $1 } END { print $1 - first }' "$work/flood")" -ge 1000 ]; }
wait_until flood_ran_a_second || fail "the flood did not start"

# What the flood proves depends on the pace it kept, which is the machine's, not the engine's: on a busy
# machine the generator itself may get too little of a processor to open a thousand connections a second. So
# the test goes on asking until five requests met a flood at 80% of its pace or more, and judges the engine by
# those. If the machine never let the flood get there, the requests that met half its pace still met a real
# flood (each of the server's 32 connections taken from it several times a second, its listen queue filled
# faster than it empties): the test passes on those and says so. Below that the flood proves nothing either
# way, and the test is skipped, not passed.
full=0 half=0 attempt=0
# The flood's notes reach past the answer before its pace is counted.
flood_noted() { [ "$(tail -n 1 "$work/flood" | cut -d' ' -f1)" -ge "$answered" ]; }
while [ "$full" -lt 5 ] && [ "$attempt" -lt 20 ]; do
    attempt=$((attempt + 1))
    # The limit only ends a hang: a request the server dropped is never answered, however long it waits.
    took=$(curl -s -o "$work/var_$attempt" -w '%{time_total}' --max-time 60 "${header[@]}" \
        "$base/var/s.status.automode")
    answered=$(date +%s%3N)
    [ "$(cat "$work/var_$attempt")" = 0 ] || fail "request $attempt under the flood answered '$(cat "$work/var_$attempt")'"
    wait_until flood_noted
    kept=$(pace_before "$answered")
    echo "request $attempt under a flood of $kept connections a second: ${took}s"
    [ $((kept * 100)) -ge $((pace * 80)) ] && full=$((full + 1))
    [ $((kept * 100)) -ge $((pace * 50)) ] && half=$((half + 1))
    sleep 0.2
done
# No "Expect: 100-continue": the server answers when the body is in.
got=$(curl -s -o "$work/big_reply" -w '%{http_code} %{time_total}' --max-time 60 -H "Expect:" "${header[@]}" \
    --data-binary @"$work/big.lua" "$base/lua/big_length")
echo "the 3.9 MB body under the flood: ${got#* }s"
got=${got%% *}
[ "$got" = 200 ] || fail "the 3.9 MB body under the flood: status $got"
[ "$(cat "$work/big_reply")" = 3900000 ] || fail "the 3.9 MB body under the flood: '$(cat "$work/big_reply")'"
ps -p "$flooder" >/dev/null || fail "the flood ended before the requests did"
kill -TERM "$flooder"
wait "$flooder"
flooder=
read -r first_ms _ <"$work/flood"
read -r last_ms started < <(tail -n 1 "$work/flood")
echo "the flood started $started connections in $((last_ms - first_ms)) ms"
weak_flood=
if [ "$full" -lt 5 ]; then
    if [ "$half" -ge 5 ]; then
        echo "NOTE: the machine let the flood keep 80% of its $pace connections a second around $full requests" \
            "only; judged on the $half requests that met half of it or more"
    else
        weak_flood="the machine let the flood keep half of its $pace connections a second around $half requests only"
    fi
fi

# The server is still there for a request of its own when the flood has gone.
got=$(curl -s -o "$work/after" -w '%{http_code}' --max-time 10 "${header[@]}" "$base/var/s.status.automode")
[ "$got" = 200 ] || fail "after the flood: status $got"
stop_debug_engine
if [ -n "$weak_flood" ] && [ "$failed" = 0 ]; then
    echo "skipped: $weak_flood, which proves nothing of the server"
    exit 77
fi
finish_debug_test debug_server_flood "$work/flood_err"
