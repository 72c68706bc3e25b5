#!/usr/bin/env bash
# Idle cost of a still page, Tolvane beside Debian's onscripter: the same 640x480 scene (a background, three
# translucent sprites, a line of text waiting for a click) on a virtual X server, each program pinned to one
# core, left alone for a while and then measured for IDLE_SECONDS. Prints the processor time per second of
# wall time, its ratio to onscripter's, and the peak resident memory, for Tolvane's default renderer and its
# software renderer, each also with POWER_SAVING=1; then both programs again with looping music playing (a
# short Ogg Vorbis tone), since a still page rarely comes without it; last Tolvane alone on the demo's choice
# page (examples/demo run straight to its two colour links, the pointer outside the window), whose cost must
# stay near the still page's.
#
#   tools/idle_compare.sh [build-folder]      (default: build; the executable is <build-folder>/tolvane)
#
# Environment: IDLE_SECONDS (20), SETTLE_SECONDS (4; the demo's page gets 8 more for its text to fade in), IDLE_CORE (the core the measured program runs on, 1),
# XVFB_CORE (2). onscripter is installed here with apt when it is missing (with sudo when not root).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tolvane="$build/tolvane"
idle_seconds="${IDLE_SECONDS:-20}"
settle_seconds="${SETTLE_SECONDS:-4}"
idle_core="${IDLE_CORE:-1}"
xvfb_core="${XVFB_CORE:-2}"

[ -x "$tolvane" ] || { echo "no executable at $tolvane: build the tolvane target first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (package xvfb)" >&2; exit 1; }

# The peer, from Debian's archive (which installs it in /usr/games).
export PATH="$PATH:/usr/games"
if ! command -v onscripter >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq onscripter >/dev/null
fi

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# IDLE_SHOTS=folder keeps a picture of each program's window as measured (ImageMagick's import).
shots="${IDLE_SHOTS:-}"

# --- The scenes ---
# Tolvane's is tools/idle_scene; the power-saving runs use a copy whose system.ini asks for it.
cp -r "$root/tools/idle_scene" "$work/tolvane"
cp -r "$root/tools/idle_scene" "$work/tolvane_ps"
printf 'POWER_SAVING=1\n' >>"$work/tolvane_ps/system.ini"
music="$root/tests/fuzz/corpus/sound/tone.ogg"
cp -r "$root/tools/idle_scene" "$work/tolvane_music"
cp "$music" "$work/tolvane_music/tone.ogg"
sed -i 's/^\[flip\]$/[splay file=tone.ogg]\n[flip]/' "$work/tolvane_music/main.iet"
# The demo without its click waits comes to rest on the choice page.
cp -r "$root/examples/demo" "$work/demo"
sed -i 's/\[@\]//g' "$work/demo/main.iet"

# onscripter's: the same colours as flat pictures, the sprites drawn at half opacity by lsp, the text in the
# same face (onscripter reads default.ttf from the game folder).
ons="$work/ons"
mkdir -p "$ons"
python3 - "$ons" <<'EOF'
import struct, sys
def bmp(path, width, height, rgb):
    row = bytes((rgb[2], rgb[1], rgb[0])) * width
    pad = (4 - len(row) % 4) % 4
    data = (row + b"\0" * pad) * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + data)
folder = sys.argv[1]
bmp(folder + "/bg.bmp", 640, 480, (0x28, 0x40, 0x60))
bmp(folder + "/s1.bmp", 160, 160, (0xE0, 0x40, 0x40))
bmp(folder + "/s2.bmp", 160, 160, (0x40, 0xE0, 0x40))
bmp(folder + "/s3.bmp", 160, 160, (0x40, 0x40, 0xE0))
EOF
face="$(fc-match IPAGothic --format='%{file}')"
ln -s "$face" "$ons/default.ttf"
iconv -f UTF-8 -t SHIFT_JIS >"$ons/0.txt" <<'EOF'
;mode640
*define
caption "idle"
game
*start
setwindow 20,400,25,2,24,24,0,2,0,0,1,#000000,0,0,0,0
bg "bg.bmp",1
lsp 1,":c;s1.bmp",80,80,128
lsp 2,":c;s2.bmp",240,120,128
lsp 3,":c;s3.bmp",400,160,128
print 1
静かな頁がクリックを待っている。@
end
EOF
cp -r "$ons" "$work/ons_music"
cp "$music" "$work/ons_music/tone.ogg"
sed -i 's/^\*start$/*start\nbgm "tone.ogg"/' "$work/ons_music/0.txt"

# --- The display ---
display=":$((90 + RANDOM % 100))"
taskset -c "$xvfb_core" Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 2
kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start on $display" >&2; exit 1; }

ticks_per_second="$(getconf CLK_TCK)"

# Runs a program pinned to the idle core, lets it settle, then prints "<cpu s per s> <peak MB>".
measure() {
    local pid
    DISPLAY="$display" SDL_AUDIODRIVER=dummy TOLVANE_NO_MESSAGE_BOX=1 \
        taskset -c "$idle_core" "$@" >"$work/last.log" 2>&1 &
    pid=$!
    sleep "${settle_extra:-0}"
    sleep "$settle_seconds"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "failed: $* (see below)" >&2
        cat "$work/last.log" >&2
        echo "nan nan"
        return
    fi
    local before after
    before="$(awk '{print $14 + $15}' "/proc/$pid/stat")"
    sleep "$idle_seconds"
    after="$(awk '{print $14 + $15}' "/proc/$pid/stat")"
    if [ -n "$shots" ] && command -v import >/dev/null; then
        DISPLAY="$display" import -window root "$shots/$(basename "$1")_${#names[@]}.png" || true
    fi
    local peak
    peak="$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v a="$after" -v b="$before" -v t="$ticks_per_second" -v s="$idle_seconds" -v p="$peak" \
        'BEGIN { printf "%.4f %.1f\n", (a - b) / t / s, p / 1024 }'
}

# Each row's ratio is to the peer row before it (onscripter's run of the same scene).
names=()
results=()
peers=()
peer=0
run() {
    local name="$1"
    shift
    [ "$name" = "${name#onscripter}" ] || peer=${#names[@]}
    names+=("$name")
    peers+=("${peer_row:-$peer}")
    results+=("$(measure "$@")")
}

run "onscripter" onscripter --window --root "$ons"
run "Tolvane, default renderer" "$tolvane" "$work/tolvane"
run "Tolvane, software renderer" "$tolvane" "$work/tolvane" /fsr
run "Tolvane, default, POWER_SAVING=1" "$tolvane" "$work/tolvane_ps"
run "Tolvane, software, POWER_SAVING=1" "$tolvane" "$work/tolvane_ps" /fsr
run "onscripter, music" onscripter --window --root "$work/ons_music"
run "Tolvane, default, music" "$tolvane" "$work/tolvane_music"
run "Tolvane, software, music" "$tolvane" "$work/tolvane_music" /fsr
# Their ratios are to Tolvane's still page on the same renderer (rows 1 and 2), not to onscripter.
settle_extra=8
peer_row=1 run "Tolvane, default, choice page *" "$tolvane" "$work/demo"
peer_row=2 run "Tolvane, software, choice page *" "$tolvane" "$work/demo" /fsr
settle_extra=0

printf '%s, %s s idle on one core each\n\n' "$(uname -m)" "$idle_seconds"
printf '| %-36s | %-18s | %-14s | %-11s |\n' "" "idle CPU (s per s)" "vs onscripter" "peak memory"
printf '|%s|%s|%s|%s|\n' "--------------------------------------" "--------------------" "----------------" \
    "-------------"
for i in "${!names[@]}"; do
    cpu="$(echo "${results[$i]}" | cut -d' ' -f1)"
    memory="$(echo "${results[$i]}" | cut -d' ' -f2)"
    peer_cpu="$(echo "${results[${peers[$i]}]}" | cut -d' ' -f1)"
    ratio="$(awk -v c="$cpu" -v p="$peer_cpu" 'BEGIN { if (p ~ /^[0-9.]+$/ && c ~ /^[0-9.]+$/ && p > 0) printf "%.2fx", c / p; else print "-" }')"
    printf '| %-36s | %-18s | %-14s | %-11s |\n' "${names[$i]}" "$cpu" "$ratio" "$memory MB"
done
printf '\n* the demo'"'"'s choice page; its ratio is to Tolvane'"'"'s still page on the same renderer\n'
