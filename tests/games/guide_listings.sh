#!/usr/bin/env bash
# Each script listed in docs/authoring.md is the file of examples/guide/ it names, so the guide shows the games
# the tests play; every game there has its main.iet listed and a checks file of guide_x11.sh. A listing is a
# fenced block right after a line naming "examples/guide/<game>/<file>".
# Usage: guide_listings.sh SOURCE_ROOT
set -uo pipefail
root=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-guide-listings-XXXXXX")
trap 'rm -rf "$work"' EXIT
awk -v out="$work" '
    /^```/ && inside { inside = 0; next }
    /^```/ && named != "" { inside = 1; n++; print named > (out "/names"); file = out "/" n; printf "" > file; named = ""; next }
    inside { print > file; next }
    /^$/ { next }
    { named = ""; if (match($0, /examples\/guide\/[^ ,:()]+\.(iet|ini)/)) named = substr($0, RSTART, RLENGTH) }
' "$root/docs/authoring.md"
[ -s "$work/names" ] || { echo "FAIL: the guide lists no example"; exit 1; }
failed=0 n=0
while read -r name; do
    n=$((n + 1))
    if ! diff -u "$root/$name" "$work/$n" >"$work/diff"; then
        echo "FAIL: the guide's listing of $name differs from the file:"
        cat "$work/diff"
        failed=1
    fi
done <"$work/names"
# Every game of examples/guide/ is shown by the guide and played by a test, and every test plays one.
for dir in "$root"/examples/guide/*/; do
    game=$(basename "$dir")
    grep -qx "examples/guide/$game/main.iet" "$work/names" || { echo "FAIL: the guide lists no main.iet of $game"; failed=1; }
    [ -f "$root/tests/games/guide/$game" ] || { echo "FAIL: no checks file tests/games/guide/$game plays $game"; failed=1; }
done
for checks in "$root"/tests/games/guide/*; do
    [ -d "$root/examples/guide/$(basename "$checks")" ] || { echo "FAIL: $checks names no game"; failed=1; }
done
[ "$failed" = 0 ] && echo "ok: the guide's $n listings are the example files, and each game is played"
exit "$failed"
