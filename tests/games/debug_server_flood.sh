#!/usr/bin/env bash
# The debug server under a local process that opens a thousand connections a second, half of them holding a
# slow head and half asking without the token: a request with the token is still answered within a second
# each time, and a Lua body just under the size limit still arrives whole.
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

# The flood runs until the requests are done (a minute at the most).
"$flood" "$port" 1000 60 >"$work/flood" 2>&1 &
flooder=$!
sleep 1
# An answer takes tens of milliseconds even in the sanitized build on two busy cores; a second is what a
# connect costs when the server's listen queue has overflowed and it is tried again.
for attempt in 1 2 3 4 5; do
    took=$(curl -s -o "$work/var_$attempt" -w '%{time_total}' --max-time 10 "${header[@]}" \
        "$base/var/s.status.automode")
    echo "request $attempt under the flood: ${took}s"
    awk -v t="$took" 'BEGIN { exit !(t < 1) }' || fail "request $attempt under the flood took ${took}s"
    [ "$(cat "$work/var_$attempt")" = 0 ] || fail "request $attempt under the flood answered '$(cat "$work/var_$attempt")'"
    sleep 0.2
done
# No "Expect: 100-continue": the server answers when the body is in.
got=$(curl -s -o "$work/big_reply" -w '%{http_code} %{time_total}' --max-time 20 -H "Expect:" "${header[@]}" \
    --data-binary @"$work/big.lua" "$base/lua/big_length")
echo "the 3.9 MB body under the flood: ${got#* }s"
got=${got%% *}
[ "$got" = 200 ] || fail "the 3.9 MB body under the flood: status $got"
[ "$(cat "$work/big_reply")" = 3900000 ] || fail "the 3.9 MB body under the flood: '$(cat "$work/big_reply")'"
ps -p "$flooder" >/dev/null || fail "the flood ended before the requests did"
kill -TERM "$flooder"
wait "$flooder"
flooder=
# The flood must have kept most of its pace, or it proves nothing.
read -r started ms <"$work/flood"
echo "the flood started $started connections in $ms ms"
awk -v n="$started" -v ms="$ms" 'BEGIN { exit !(ms > 2000 && n * 1000 >= 800 * ms) }' ||
    fail "the flood started $started connections in $ms ms"

# The server is still there for a request of its own when the flood has gone.
got=$(curl -s -o "$work/after" -w '%{http_code}' --max-time 10 "${header[@]}" "$base/var/s.status.automode")
[ "$got" = 200 ] || fail "after the flood: status $got"
stop_debug_engine
finish_debug_test debug_server_flood
