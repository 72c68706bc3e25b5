#!/usr/bin/env bash
# Each script listed in docs/authoring.md is the file of examples/guide/ it names, so the guide shows the games
# the tests play. A listing is a fenced block right after a line naming "examples/guide/<game>/<file>".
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
[ "$failed" = 0 ] && echo "ok: the guide's $n listings are the example files"
exit "$failed"
