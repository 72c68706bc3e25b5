#!/usr/bin/env bash
# A termination request while the game syncs its save files with a server that accepts and never answers:
# the sync ends at once, no further file's sync starts, and the game ends through its exit path with status 0
# and its exit saves written. Before, each sync held the exit until its reply's time-out, one after another.
#   unison_exit.sh EXE GAME_DIR
set -uo pipefail
exe=$1

command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
server=
on_exit() {
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
}
source "$(dirname "$0")/headless_session.sh" unison-exit "$2"

# The silent server: it accepts every connection and notes each request's first line, and answers none.
python3 -c '
import socket, sys, threading
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
open(sys.argv[1] + ".tmp", "w").write(str(listener.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
def note(connection):
    data = b""
    while b"\r\n" not in data:
        part = connection.recv(4096)
        if not part:
            return
        data += part
    with open(sys.argv[2], "a") as requests:
        requests.write(data.split(b"\r\n")[0].split(b"?")[0].decode() + "\n")
while True:
    connection, _ = listener.accept()
    held.append(connection)
    threading.Thread(target=note, args=(connection,), daemon=True).start()
' "$work/port" "$work/requests" &
server=$!
wait_until test -s "$work/port" || fail "the server did not start"
port=$(cat "$work/port")
sed -i "s|SERVER|http://127.0.0.1:$port/sync|" "$game/main.iet"

runs=()
for renderer in gpu software; do
    run=$renderer
    runs+=("$run")
    rm -f "$work/requests" && rm -rf "$game/saves"
    [ "$renderer" = software ] && printf 'FORCE_SOFTWARE_RENDER=1\n' >>"$game/system.ini"
    "$exe" "$game" >"$work/$run" 2>&1 &
    pid=$!
    syncing() { [ -s "$work/requests" ]; }
    wait_until syncing || fail "$run: the game did not ask the server"
    end_game_by_signal "$run" TERM
    [ "$(wc -l <"$work/requests")" = 1 ] ||
        fail "$run: the server was asked $(wc -l <"$work/requests") times, not once"
    grep -q "ゲームの終了が求められたため、同期を打ち切りました" "$work/$run" ||
        fail "$run: no line says the sync was ended"
    for file in autosave.dat saveg.dat system.dat; do
        [ "$(head -c 3 "$game/saves/$file" 2>/dev/null)" = QZV ] || fail "$run: no exit save in saves/$file"
    done
done

finish_runs "a termination request ends the save sync with a silent server, and the game with its exit saves" "${runs[@]}"
