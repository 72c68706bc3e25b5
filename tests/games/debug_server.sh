#!/usr/bin/env bash
# The debug server of the running executable, driven by curl as an author's tools drive it: every page and
# the Lua console with the token the log printed, and each refusal: no token or a wrong one, the token in the
# query where the header is required, a foreign Host or Origin, paths that leave the document root, a
# malformed or oversized request, and connections beyond the cap. The server listens on loopback only.
set -uo pipefail
exe=$1
source_game=$2

command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }
source "$(dirname "$0")/debug_server_session.sh" debug-server "$source_game"
# Files outside the root, and links that lead out of it or stay inside.
echo "outside secret" >"$work/secret.txt"
ln -s "$work/secret.txt" "$game/leak.txt"
ln -s "$work" "$game/outside"
ln -s "index.html" "$game/alias.html"

start_debug_engine
[ "$(grep -c "token=" "$work/log")" = 1 ] || fail "the debug log has not one address line"
grep -qF "$url" "$work/log" || fail "the debug log and standard error name different addresses"
[ "$url" = "http://127.0.0.1:$port/?token=$token" ] || fail "the address $url is not the root page"
[ "${#token}" = 32 ] || fail "token $token is not 128 bits of hex"
base=http://127.0.0.1:$port

# request NAME EXPECTED_STATUS CURL_ARGS...: the status, with the body kept in $work/NAME.
request() {
    local name=$1 want=$2
    shift 2
    local got
    got=$(curl -s --path-as-is --retry 3 --retry-connrefused -o "$work/$name" -w '%{http_code}' "$@")
    [ "$got" = "$want" ] || fail "$name: status $got, expected $want"
}
body_is() { [ "$(cat "$work/$1")" = "$2" ] || fail "$1: body '$(cat "$work/$1")', expected '$2'"; }
body_has() { grep -qF -- "$2" "$work/$1" || fail "$1 lacks: $2"; }

header=(-H "X-Debug-Token: $token")

# The pages, with the token in the query or in the header.
request vars 200 "$base/var?token=$token"
body_has vars '"t.quote": "say \"hi\""'
body_has vars '"t.tab": "a\tb"'
body_has vars '"s.status.automode": "0"'
request var_one 200 "${header[@]}" "$base/var/s.status.automode"
body_is var_one 0
request var_missing 200 "${header[@]}" "$base/var/no.such.name"
body_is var_missing undefined
request trace 200 "${header[@]}" "$base/trace"
body_has trace 'main.iet(6): '
request memory 200 "${header[@]}" "$base/memory_layer"
[ "$(wc -l <"$work/memory")" = 3 ] || fail "memory_layer has not three lines"
request font_cache 200 "${header[@]}" "$base/font_cache"
[ -f "$game/_font_cache/index.dat" ] || fail "font_cache wrote no index into the game folder"
request index 200 "$base/?token=$token"
body_has index 'root index'
request sub_index 200 "${header[@]}" "$base/sub/"
body_has sub_index 'sub index'
request css 200 "${header[@]}" -D "$work/css_head" "$base/style%20sheet.css"
grep -qi '^Content-Type: text/css' "$work/css_head" || fail "style sheet not served as text/css"
request link_inside 200 "${header[@]}" "$base/alias.html"
# The query proves the token once; the browser's cookie carries it to the page's files.
curl -s -c "$work/jar" -o /dev/null "$base/?token=$token"
request cookie 200 -b "$work/jar" "$base/sub/"

# The Lua console: the header alone proves it.
request lua_define 200 "${header[@]}" --data-binary 'function answer(engine) end' "$base/lua/answer"
body_is lua_define ""
request lua_missing 200 "${header[@]}" --data-binary 'x = 1' "$base/lua/no_such_function"
[ -s "$work/lua_missing" ] || fail "a missing Lua function answers no error text"
request lua_error 200 "${header[@]}" --data-binary 'this is not lua' "$base/lua/answer"
[ -s "$work/lua_error" ] || fail "a Lua syntax error answers no error text"
request lua_empty 200 "${header[@]}" --data-binary '' "$base/lua/answer"
body_is lua_empty "Invalid POST body."
request lua_same_origin 200 "${header[@]}" -H "Origin: $base" --data-binary 'x = 2' "$base/lua/answer"

# Refusals.
request no_token 403 "$base/var"
request wrong_token 403 "$base/var?token=0000$token"
request wrong_header 403 -H "X-Debug-Token: nope" "$base/trace"
request lua_query_token 403 --data-binary 'x = 3' "$base/lua/answer?token=$token"
request lua_cookie 403 -b "$work/jar" --data-binary 'x = 3' "$base/lua/answer"
request font_cache_query 403 "$base/font_cache?token=$token"
request foreign_host 403 "${header[@]}" -H "Host: evil.example:$port" "$base/var"
request rebound_host 403 "$base/var?token=$token" -H "Host: evil.example"
request no_host 403 "${header[@]}" -H "Host:" "$base/var"
request foreign_origin 403 "${header[@]}" -H "Origin: http://evil.example" --data-binary 'x = 4' "$base/lua/answer"
request null_origin 403 "${header[@]}" -H "Origin: null" "$base/var"

# Paths that leave the document root answer like missing files.
for path in "../secret.txt" "..%2fsecret.txt" "%2e%2e/secret.txt" "sub/../../secret.txt" "..%5csecret.txt" \
    "sub\\..\\..\\secret.txt" "/$work/secret.txt" "%2f$work/secret.txt" "index.html%00.png" "leak.txt" \
    "outside/secret.txt" "missing.html"; do
    request "outside_${path//[^a-z]/_}" 404 "${header[@]}" "$base/$path"
done
grep -l "outside secret" "$work"/outside_* 2>/dev/null && fail "a file outside the root was served"

# Malformed and oversized requests close the connection without an answer.
curl -s -o /dev/null -X PUT "${header[@]}" "$base/var"
[ $? = 52 ] || fail "PUT was answered"
curl -s -o /dev/null "${header[@]}" -H "X-Pad: $(head -c 17000 /dev/zero | tr '\0' a)" "$base/var"
[ $? = 52 ] || fail "a 17 KiB head was answered"
curl -s -o /dev/null "${header[@]}" -H "Content-Length: 99999999" -H "Expect:" --data-binary 'x' "$base/lua/answer"
[ $? = 52 ] || fail "a body over the cap was taken"

# 32 connections are served; a 33rd takes the place of the one that has waited longest for its request,
# which is closed, and is answered: 32 clients that never finish a request keep no one out.
fds=()
for _ in $(seq 32); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$port" && fds+=("$fd")
done
sleep 0.3
exec {extra}<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /var/s.status.automode HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Debug-Token: %s\r\n\r\n' "$port" "$token" >&"$extra"
answer=
read -r -t "$run_limit" -u "$extra" answer
case $answer in
"HTTP/1.1 200"*) ;;
*) fail "the 33rd connection was not answered: ${answer:-nothing}" ;;
esac
read -r -t "$run_limit" -u "${fds[0]}" _
[ $? -gt 128 ] && fail "the oldest waiting connection was left open"
exec {extra}>&-
for fd in "${fds[@]}"; do exec {fd}>&-; done
sleep 0.3
request after_cap 200 "${header[@]}" "$base/var/s.status.automode"

# Loopback only.
if command -v ss >/dev/null; then
    listening=$(ss -ltnH "sport = :$port" | awk '{print $4}' | sort | tr '\n' ' ')
    for address in $listening; do
        case $address in
        127.0.0.1:* | "[::1]:"*) ;;
        *) fail "the server listens on $address" ;;
        esac
    done
    [ -n "$listening" ] || fail "nothing listens on $port"
fi

stop_debug_engine

# Without an index page and with the debug log off, standard error still gives an address that answers: the
# variables page.
rm "$game/index.html"
sed -i '/^DEBUG_/d' "$game/system.ini"
start_debug_engine
[ "$url" = "http://127.0.0.1:$port/var?token=$token" ] || fail "without an index page the address is $url"
[ -s "$work/log" ] && fail "the debug log is off, yet standard output has: $(head -1 "$work/log")"
request bare_address 200 "$url"
body_has bare_address '"t.quote": "say \"hi\""'
stop_debug_engine

finish_debug_test debug_server
