#!/usr/bin/env bash
# The debug pages as an author opens them: the engine starts its debug server, headless Chromium opens the
# address the log printed, and the rendered pages are checked: a screenshot of the index page (its style
# sheet, fetched with the cookie the token left, paints the heading red), the text of the variables page,
# and a page whose script reads a variable and posts to the Lua console with the header, as the browser
# sends them (its Host and same-site Origin pass, a post without the header is refused).
set -uo pipefail
exe=$1
source_game=$2

browser=$(command -v chromium || command -v chromium-browser) || { echo "SKIP: chromium is not installed"; exit 77; }
command -v convert >/dev/null || { echo "SKIP: imagemagick is not installed"; exit 77; }
source "$(dirname "$0")/debug_server_session.sh" debug-browser "$source_game"
export HOME=$work/home
mkdir -m 700 "$HOME"
start_debug_engine

# Each run has a profile of its own, so no cookie is left from an earlier one.
chrome() {
    local profile=$1
    shift
    timeout "$run_limit" "$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
        --user-data-dir="$work/$profile" "$@" 2>>"$work/browser.log"
}

chrome shot --window-size=400,300 --hide-scrollbars --screenshot="$work/shot.png" "$url" >/dev/null
if [ -s "$work/shot.png" ]; then
    red=$(convert "$work/shot.png" -alpha off txt:- | grep -ci '#C80000')
    [ "$red" -ge 500 ] || fail "the heading is not painted red by the style sheet ($red red pixels)"
    dark=$(convert "$work/shot.png" -alpha off -colorspace gray -threshold 50% -format '%[fx:(1-mean)*w*h]' info:)
    [ "${dark%.*}" -ge 100 ] || fail "the page shows no text"
else
    fail "no screenshot"
fi

chrome vars --dump-dom "http://127.0.0.1:$port/var?token=$token" >"$work/vars.html"
grep -qF '"t.quote": "say \"hi\""' "$work/vars.html" || fail "the variables page lacks the escaped quote"
grep -qF '"t.tab": "a\tb"' "$work/vars.html" || fail "the variables page lacks the escaped tab"
grep -qF '"s.status.automode": "0"' "$work/vars.html" || fail "the variables page lacks s.status.automode"

chrome console --virtual-time-budget=10000 --dump-dom "http://127.0.0.1:$port/console.html?token=$token" \
    >"$work/console.html"
grep -qF 'quote=say "hi" post=200 without=403' "$work/console.html" ||
    fail "the console page shows: $(grep -o '<pre id="out">[^<]*' "$work/console.html")"

chrome refused --dump-dom "http://127.0.0.1:$port/var" >"$work/refused.html"
grep -q 'Forbidden' "$work/refused.html" || fail "the variables page opened without the token"

stop_debug_engine
finish_debug_test debug_browser "$work/browser.log"
