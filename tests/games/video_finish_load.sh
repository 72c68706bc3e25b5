#!/usr/bin/env bash
# A game saved with a video layer's end handler set is loaded from a fresh start, on each renderer: the load
# plays the video again from its start and its end runs the handler. ffmpeg encodes the Theora clip at test
# time (the test is skipped, status 77, when it cannot encode Theora).
#   video_finish_load.sh EXE GAME_DIR
set -uo pipefail
exe=$1
[[ "$(ffmpeg -hide_banner -encoders 2>/dev/null)" == *libtheora* ]] || {
    echo "skipped: ffmpeg cannot encode Theora"
    exit 77
}
source "$(dirname "$0")/headless_session.sh" video-finish-load "$2"

for renderer in gpu software; do
    # Each renderer starts from the game as shipped, with no save and no saved variables.
    rm -rf "$game" && cp -r "$2" "$game"
    # Half a second at ten frames.
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=gray:s=32x24:r=10 -frames:v 5 \
        -c:v libtheora -q:v 5 "$game/op.ogv" </dev/null || fail "ffmpeg did not encode the clip"
    [ "$renderer" = software ] && export TOLVANE_DISABLE_GL=1
    run_game_once "saved-$renderer"
    run_game_once "loaded-$renderer"
    expect_line "saved-$renderer" '[save file="s1.dat"]'
    expect_line "loaded-$renderer" '[load file="s1.dat" type="0"]'
    expect_line "loaded-$renderer" '[var data="loaded" name="phase"]'
    expect_line "loaded-$renderer" '[var data="next" name="phase"]'
done

finish_runs video_finish_load saved-gpu loaded-gpu saved-software loaded-software
