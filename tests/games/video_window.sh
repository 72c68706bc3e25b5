#!/usr/bin/env bash
# Runs a game that plays a video full-window through GStreamer, headless: ffmpeg encodes the Theora and
# Vorbis file at test time (the test is skipped, status 77, when ffmpeg cannot encode Theora). The game must
# wait in the video run state for the whole video, report the missing one and exit with status 0.
#   video_window.sh EXE GAME_DIR
set -uo pipefail
exe=$1
source_game=$2

encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
[[ "$encoders" == *libtheora* ]] || exit 77
source "$(dirname "$0")/headless_session.sh" video "$source_game"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=gray:s=64x48:r=10 -f lavfi \
    -i sine=frequency=440:sample_rate=22050 -t 1 -c:v libtheora -c:a libvorbis -shortest "$game/movie.ogv" \
    </dev/null || exit 1

start=$(date +%s%N)
timeout "$run_limit" "$exe" "$game" >"$work/stdout" 2>"$work/stderr"
status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 0 ] || fail "exit status $status"
[ "$elapsed_ms" -ge 900 ] || fail "the run took $elapsed_ms ms, less than the video"
[ "$(grep -c '再生に失敗しました。' "$work/stdout")" = 1 ] || fail "the missing video is not reported once"
grep -q 'main.iet(4): \[exit\]' "$work/stdout" || fail "the script did not reach its end"
if [ "$failed" != 0 ]; then
    cat "$work/stdout" "$work/stderr"
    exit 1
fi
echo "ok: $elapsed_ms ms"
