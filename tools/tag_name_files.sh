#!/usr/bin/env bash
# For every tag the engine registers (the rows of docs/tags.md, which the tag reference test keeps equal to
# the registry), counts the product files in which the name stands in double quotes: a tag's name should be
# found in the one module that registers and handles it. Prints "count name" per tag, then the names found in
# more than one file with those files, then the total.
# Usage: tools/tag_name_files.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
folders=(app core display graphics lua net platform save script sound text video)
names=$(sed -n 's/^| `\([^`]*\)`.*/\1/p' docs/tags.md)

declare -A files
while IFS= read -r name; do
    files[$name]=$(grep -rlF --include='*.cpp' --include='*.h' -- "\"$name\"" "${folders[@]}" 2>/dev/null | sort || true)
done <<<"$names"

total=0
single=0
while IFS= read -r name; do
    count=$(grep -c . <<<"${files[$name]}" || true)
    printf '%d %s\n' "$count" "$name"
    total=$((total + 1))
    [ "$count" -eq 1 ] && single=$((single + 1))
done <<<"$names"

echo
echo "Found in more than one file:"
while IFS= read -r name; do
    count=$(grep -c . <<<"${files[$name]}" || true)
    [ "$count" -gt 1 ] && printf '%s: %s\n' "$name" "$(tr '\n' ' ' <<<"${files[$name]}")"
done <<<"$names"
echo
echo "$single of $total tag names are found in exactly one product file."
