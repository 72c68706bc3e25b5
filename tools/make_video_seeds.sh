#!/usr/bin/env bash
# Makes the seed corpus of the ".mja" and Theora fuzz targets: animations written by our mja writer from the
# JPEG seeds, and tiny Theora files encoded by ffmpeg (a seed of the Theora target is two bytes giving the
# video's size, the video, then its "_m." alpha file). The results are committed; run this again only to
# change them.
#   tools/make_video_seeds.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
writer=${1:-build}/tools/mja_writer
jpegs=tests/fuzz/corpus/jpeg
mja=tests/fuzz/corpus/mja
theora=tests/fuzz/corpus/theora
mkdir -p "$mja" "$theora"

"$writer" "$mja/two_frames.mja" 30 "$jpegs/colour.jpg" "$jpegs/colour.jpg"
"$writer" "$mja/with_alpha.mja" 10 -a "$jpegs/colour.jpg" "$jpegs/gray.jpg"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
encode() { # output, pixel format, luma expression
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=black:s=16x16:r=10 -frames:v 2 \
        -vf "format=$2,geq=lum='$3':cb=100:cr=150" -c:v libtheora -q:v 4 -g 2 "$1" </dev/null
}
seed() { # output, video, alpha (may be empty)
    local size
    size=$(stat -c %s "$2")
    printf "\\x$(printf %02x $((size >> 8)))\\x$(printf %02x $((size & 255)))" >"$1"
    cat "$2" >>"$1"
    [ -n "$3" ] && cat "$3" >>"$1"
    return 0
}
encode "$work/plain.ogv" yuv420p 'N*60+30'
encode "$work/mask.ogv" yuv420p '128'
encode "$work/full.ogv" yuv444p 'X*8'
seed "$theora/plain.bin" "$work/plain.ogv" ""
seed "$theora/with_alpha.bin" "$work/plain.ogv" "$work/mask.ogv"
seed "$theora/full_chroma.bin" "$work/full.ogv" ""
