#!/usr/bin/env bash
# Brings docs/tags.md up to date with the engine's tag registry: rows of tags no longer registered are
# dropped, and each registered tag without a row gets one under "Not yet described" for its parameters and
# description to be written by hand (then move the row into its family's table).
# Usage: tools/update_tag_reference.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target engine_tests
out=$(mktemp)
trap 'rm -f "$out"' EXIT
TOLVANE_TAG_REFERENCE_OUT=$out "$build/tests/engine_tests" \
    --gtest_filter=TagReference.EveryRegisteredTagIsDocumentedAndEveryDocumentedTagIsRegistered >/dev/null
cp "$out" "$root/docs/tags.md"
git -C "$root" diff --stat -- docs/tags.md
