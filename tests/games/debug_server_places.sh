#!/usr/bin/env bash
# The debug server where a hostile neighbour waits: while another program holds its port, the engine says it
# cannot listen and gives out no address (its token would go to that program); once the port is free it
# listens and only then names its address. Its font cache page, with "_font_cache" a link out of the game
# folder, writes nothing there and answers the failure.
set -uo pipefail
exe=$1
source_game=$2

command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
holder=
source "$(dirname "$0")/debug_server_session.sh" debug-server-places "$source_game"
stop_holder() {
    [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
    holder=
}
on_exit() {
    stop_holder
    [ -n "$engine" ] && kill "$engine" 2>/dev/null
}

# Another program listens on the port first, for as long as a run may take (the test stops it once the
# engine has said that it cannot listen: a loaded machine may take long to start the engine).
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
open(sys.argv[2], "w").close()
time.sleep(float(sys.argv[3]))' "$port" "$work/held" "$run_limit" &
holder=$!
wait_until test -e "$work/held"
[ -e "$work/held" ] || fail "the port could not be held"

"$exe" "$game" >"$work/log" 2>"$work/stderr" &
engine=$!
wait_until grep -q "cannot listen on 127.0.0.1:$port" "$work/log"
grep -q "cannot listen on 127.0.0.1:$port" "$work/log" || fail "no line says the port is held"
grep -q "token=" "$work/log" "$work/stderr" && fail "an address was given out for a port another program holds"

# The port comes free: the server takes it and names its address, once.
stop_holder
wait_for_address
request() {
    curl -s --retry 3 --retry-connrefused -o "$work/$1" -w '%{http_code}' -H "X-Debug-Token: $token" "$2"
}
[ "$(request var "$url")" = 200 ] || fail "the server does not answer at $url"
[ "$(grep -c "token=" "$work/stderr")" = 1 ] || fail "standard error has not one address line"

# The font cache through a link out of the game folder.
mkdir "$work/outside_cache"
ln -s "$work/outside_cache" "$game/_font_cache"
status=$(request font_cache "http://127.0.0.1:$port/font_cache")
[ "$status" = 500 ] || fail "the font cache through a link out answered $status"
[ -z "$(ls -A "$work/outside_cache")" ] ||
    fail "the font cache was written outside: $(ls -A "$work/outside_cache")"
grep -q "font cache: cannot write.*out of the game and save folders" "$work/log" ||
    fail "no line says why the font cache was not written"
stop_debug_engine

finish_debug_test debug_server_places
