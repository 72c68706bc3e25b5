#!/usr/bin/env bash
# A hostile game folder: FIFOs and a link to a device named as a picture, a sound and a copy source; copies
# whose source or destination leads out of the folder (by "..", from the root, through a link); and a
# download whose folder is turned into a link out while the request waits for its reply. Each is refused
# with a log line, nothing outside is read or written, and the game ends showing its picture, on both
# renderers.
set -uo pipefail
exe=$1
source_game=$2

server=
on_exit() { [ -n "$server" ] && kill "$server" 2>/dev/null; }
source "$(dirname "$0")/headless_session.sh" hostile-files "$source_game"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
command -v convert >/dev/null || { echo "SKIP: ImageMagick is not installed"; exit 77; }

outside_text="outside secret"
echo "$outside_text" >"$work/outside.txt"
mkdir "$work/outside_folder" "$work/outside_download"
cd "$game" || exit 1
mkfifo fifo.png fifo.ogg fifo.txt
ln -s /dev/zero device.png
ln -s "$work/outside.txt" out_link.txt
ln -s "$work/outside_folder" out_folder
printf '[file command=copy src="%s/outside.txt" dst=copied_absolute.txt]\n[return]\n' "$work" >absolute.iet
cd - >/dev/null || exit 1
clean_game=$work/clean_game
cp -a "$game" "$clean_game"

# A server that answers one request only once the test lets it: it names its port, then makes "asked" when
# the request is in and waits for "answer". It waits for each as long as a run may take: the game starts late
# on a loaded machine.
serve_once() {
    python3 - "$work/asked" "$work/answer" "$run_limit" <<'PY' &
import os, socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
limit = float(sys.argv[3])
listener.settimeout(limit)
connection, _ = listener.accept()
connection.recv(65536)
open(sys.argv[1], "w").close()
deadline = time.time() + limit
while not os.path.exists(sys.argv[2]) and time.time() < deadline:
    time.sleep(0.05)
connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ndownload\n")
connection.close()
PY
    server=$!
}

# run NAME ENV...: the game on a fresh copy of the folder, its download's folder swapped for a link out
# while the reply waits.
run() {
    local name=$1 port=
    shift
    rm -rf "$game" "$work/asked" "$work/answer" "$work/port"
    cp -a "$clean_game" "$game"
    mkdir "$game/download"
    serve_once >"$work/port"
    wait_until test -s "$work/port"
    port=$(cat "$work/port")
    [ -n "$port" ] || { fail "$name: the server did not start"; return; }
    printf '[httpget url="http://127.0.0.1:%s/file" filename=download/got.txt varname_code=code]\n' "$port" \
        >"$game/download.iet"
    printf '[debugprint data=$code]\n[return]\n' >>"$game/download.iet"
    env "$@" timeout "$run_limit" "$exe" "$game" >"$work/$name.log" 2>&1 &
    local engine=$!
    asked_or_ended() { [ -e "$work/asked" ] || ! kill -0 "$engine" 2>/dev/null; }
    wait_until asked_or_ended
    [ -e "$work/asked" ] || fail "$name: the download was never asked for"
    rm -r "$game/download"
    ln -s "$work/outside_download" "$game/download"
    touch "$work/answer"
    wait "$engine"
    local status=$?
    wait "$server" 2>/dev/null
    server=
    [ "$status" = 124 ] && fail "$name: the game hung"
    [ "$status" = 0 ] || fail "$name: exit status $status"

    [ "$(cat "$game/copied_inside.txt" 2>/dev/null)" = inside ] || fail "$name: the copy inside was not made"
    for copy in copied_fifo.txt copied_up.txt copied_link.txt copied_absolute.txt; do
        [ -e "$game/$copy" ] && fail "$name: $copy was made"
    done
    grep -rlF "$outside_text" "$game" && fail "$name: the outside file was copied in"
    local written
    written=$(find "$work/outside_folder" "$work/outside_download" -mindepth 1)
    [ -z "$written" ] || fail "$name: files were written outside: $written"
    # Three sources and a destination out of the folder at once, and the download's once its folder led out.
    local refused
    refused=$(grep -c "ゲームフォルダの外のファイルは扱えません" "$work/$name.log")
    [ "$refused" = 5 ] || fail "$name: $refused refusals logged, expected 5"
    grep -qF "main.iet(5): " "$work/$name.log" || fail "$name: the FIFO picture was not reported"
    grep -qF "download.iet(2): -3" "$work/$name.log" || fail "$name: the refused download did not end with -3"
    local colour
    colour=$(convert "$game/saves/shot.png" -alpha off -format "%[hex:p{160,120}]" info: 2>&1)
    [ "${colour^^}" = 0000FF ] || fail "$name: the picture shows $colour, not the blue scene"
}

run gpu
run software TOLVANE_DISABLE_GL=1

if [ "$failed" = 1 ]; then
    for log in "$work"/*.log; do
        echo "--- $log"
        cat "$log"
    done
    exit 1
fi
echo "ok: hostile_files"
