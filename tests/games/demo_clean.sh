#!/usr/bin/env bash
# The bundled demo run in place, as "tools/bootstrap.sh demo" runs it, leaves the checkout as it was: its saves
# go to the user's data folder (here a temporary one), never into examples/demo.
# Usage: demo_clean.sh EXECUTABLE DEMO_FOLDER
set -uo pipefail
exe=$1
demo=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-demo-clean-XXXXXX")
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy TOLVANE_NO_MESSAGE_BOX=1
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data
mkdir -m 700 "$XDG_RUNTIME_DIR"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

listing() { (cd "$demo" && find . | sort); }
in_git=0
git -C "$demo" rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=1
before=$(listing)
[ "$in_git" = 1 ] && status_before=$(git -C "$demo" status --porcelain --untracked-files=all .)

# The demo waits for a click at its first page; a quit request ends it, and the game saves as it closes.
"$exe" "$demo" >"$work/stdout" 2>"$work/stderr" &
pid=$!
# SDL turns a termination request into a quit event once its video system is up (before, the request would
# end the process as it stands). One request is enough however early it comes: SDL keeps it until the message
# loop reads it, which is only once the main window is up. A loaded machine may take many seconds to get
# there; two minutes only end a hang.
takes_termination() { # SIGTERM (15) is bit 14 of the caught signals' mask
    local mask
    mask=$(awk '$1 == "SigCgt:" { print $2 }' "/proc/$pid/status" 2>/dev/null) && (((16#$mask >> 14) & 1))
}
deadline=$((SECONDS + 120))
until takes_termination || ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
kill -TERM "$pid" 2>/dev/null
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the demo did not answer the quit request"
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

[ "$(listing)" = "$before" ] || fail "the demo folder changed: $(diff <(echo "$before") <(listing) | grep '^[<>]' | tr '\n' ' ')"
if [ "$in_git" = 1 ]; then
    [ "$(git -C "$demo" status --porcelain --untracked-files=all .)" = "$status_before" ] ||
        fail "git status of the demo folder changed: $(git -C "$demo" status --porcelain --untracked-files=all .)"
fi
[ -f "$XDG_DATA_HOME/tolvane-demo/system.dat" ] || fail "no system.dat in the user's data folder"
if [ "$failed" = 1 ]; then
    echo "--- stdout"; cat "$work/stdout"
    echo "--- stderr"; cat "$work/stderr"
    exit 1
fi
echo "ok: the demo kept its saves in the user's data folder and left its folder as it was"
