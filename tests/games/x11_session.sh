# Sourced by the games tests that play a game with real input events: Xvfb is the display, xdotool moves and
# clicks the mouse and presses keys, and the game's debug trace shows what happened. start_game copies the
# game, starts Xvfb and the game and sets $window to the game's window; it exits 77 (skipped) only when Xvfb
# or xdotool is not installed. $work holds the copy and the game's stdout and stderr. The game plays with
# SDL's dummy sound driver unless the test sets game_audio_driver. A test sets xvfb_screen
# (WIDTHxHEIGHTxDEPTH, 640x480x24 unless set) for another desktop, and window_manager=1 where the window's
# frame matters (its buttons, its size, maximising): openbox then manages the display before the game starts
# (wmctrl, xprop and xwininfo talk to it), and the test is skipped when they are not installed.
set -uo pipefail

# How long a test waits for what the game must show or do before it gives up. Only a fault waits that long:
# a machine busy with other builds, running the instrumented executable, may take tens of seconds for what a
# quiet one does at once, and a test that looked at a fixed time would fail there.
wait_limit=60

source "$(dirname "${BASH_SOURCE[0]}")/wait_until.sh"

# ImageMagick's import, asked for a window that is gone (a game that ended or failed early), says so and then
# waits for ever for a window to be picked with the mouse: the test would hang silently until ctest kills it.
# Bounded, the caller sees a failed capture and says what it was waiting for.
import() {
    timeout --kill-after=5 "$wait_limit" import "$@"
}

start_game() {
    start_display "$2"
    launch_game "$1"
}

# The first half of start_game: the copy of the game folder $1 and the display, with no game started.
start_display() {
    local source_game=$1
    command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
        echo "skipped: Xvfb or xdotool is not installed"
        exit 77
    }
    if [ -n "${window_manager:-}" ]; then
        command -v openbox >/dev/null && command -v wmctrl >/dev/null && command -v xprop >/dev/null &&
            command -v xwininfo >/dev/null || {
            echo "skipped: openbox, wmctrl, xprop or xwininfo is not installed"
            exit 77
        }
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-input-XXXXXX")
    trap cleanup EXIT
    cp -r "$source_game" "$work/game"
    # A test may add files to the copy (pictures it makes) by defining game_copy_hook.
    if declare -F game_copy_hook >/dev/null; then game_copy_hook || fail "the game's files could not be made"; fi
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"

    # A display number nobody uses; Xvfb writes it to the pipe once it accepts clients. Without the server's
    # key repeat (-r): a loaded machine may hold up xdotool between a key's press and its release for longer
    # than the repeat delay, and the key would then come again and again. No test holds a key to repeat it.
    exec 3>"$work/displayfd"
    Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-640x480x24}" -nolisten tcp -r >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    wait_until test -s "$work/displayfd"
    local display
    display=$(head -n1 "$work/displayfd")
    [ -n "$display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    export DISPLAY=:$display SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=${game_audio_driver:-dummy} TOLVANE_NO_MESSAGE_BOX=1
    [ -n "${window_manager:-}" ] && start_window_manager
    return 0
}

# Starts openbox with its stock settings on the display and waits until it manages it. The display may refuse
# a client a moment, as it may refuse the window search below: openbox, which then ends at once, starts again.
# Then it waits until openbox has framed a window of its own, as a player's desktop has long before a game
# starts: one that owns the display but is still starting up may answer the game's question about its frame
# only after the game stopped waiting, and the game would take its window for frameless. A window shown while
# openbox starts up may even be left unshown for good, so a probe not framed soon is shown again.
start_window_manager() {
    wm_pid=
    wait_until window_manager_running || {
        cat "$work/openbox.log"
        fail "openbox did not start"
    }
    probe_pid= probe_started=0
    wait_until probe_framed
    local framed=$?
    remove_probe
    [ "$framed" = 0 ] || {
        cat "$work/openbox.log" "$work/probe.log"
        fail "openbox did not frame a window"
    }
}
probe_window() {
    xwininfo -name tolvane-frame-probe 2>/dev/null | awk '/Window id:/ { print $4; exit }'
}
# The probe, like openbox, starts again if the display refused it, and after five seconds without a frame.
probe_framed() {
    [ -n "${probe_pid:-}" ] && [ $((SECONDS - probe_started)) -ge 5 ] && remove_probe
    if [ -z "${probe_pid:-}" ] || ! kill -0 "$probe_pid" 2>/dev/null; then
        xmessage -title tolvane-frame-probe -geometry +0+0 probe >>"$work/probe.log" 2>&1 &
        probe_pid=$! probe_started=$SECONDS
    fi
    local id
    id=$(probe_window)
    [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '
}
# Ends the probe and waits until its window is gone, so that a new probe or the game's window is the only
# one the searches find.
remove_probe() {
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
    wait_until probe_gone
}
probe_gone() {
    [ -z "$(probe_window)" ]
}
window_manager_running() {
    if [ -z "${wm_pid:-}" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
        XDG_CONFIG_HOME=$work/config openbox --sm-disable >>"$work/openbox.log" 2>&1 &
        wm_pid=$!
    fi
    wmctrl -m >/dev/null 2>&1
}

# Reads where the game's window sits: client_x, client_y, client_width, client_height (its client area on
# the desktop) and frame_left, frame_right, frame_top, frame_bottom (the window manager's frame, 0 without
# one).
read_placement() {
    # xwininfo, not xdotool, which counts the frame's offset twice in a reparenting window manager's frame.
    local info
    info=$(xwininfo -id "$window" 2>/dev/null)
    client_x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    client_y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    client_width=$(sed -n 's/^ *Width: *//p' <<<"$info")
    client_height=$(sed -n 's/^ *Height: *//p' <<<"$info")
    local extents
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r frame_left frame_right frame_top frame_bottom <<<"${extents:-0,0,0,0}"
}

# Waits until the test's condition (a command, run after read_placement) holds: a window manager on a loaded
# machine may take many seconds to place, size or maximise the window.
wait_placement() {
    wait_until placement_holds "$@"
}
placement_holds() {
    read_placement
    "$@"
}

# The placement as text, for failure messages.
placement_text() {
    echo "client ${client_width}x${client_height} at ${client_x},${client_y}," \
        "frame left $frame_left right $frame_right top $frame_top bottom $frame_bottom"
}

# Starts the game of $work/game again on the display start_game made (after the last run ended), with fresh
# stdout and stderr, and sets $window.
launch_game() {
    local exe=$1
    # A script's background job ignores SIGINT; the game takes it as it would from a terminal.
    env --default-signal=INT "$exe" "$work/game" >"$work/stdout" 2>"$work/stderr" &
    game_pid=$!
    # A loaded machine under the sanitizers may take many seconds to show the window. A search that ends at
    # once without one (the display refused it a moment) is tried again while the game runs.
    local deadline=$((SECONDS + wait_limit))
    window=
    while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$game_pid" 2>/dev/null; do
        window=$(timeout $((deadline - SECONDS)) xdotool search --sync --onlyvisible --pid "$game_pid" \
            2>"$work/xdotool.log" | head -n1)
        [ -n "$window" ] || sleep 0.2
    done
    if [ -z "$window" ]; then
        kill -0 "$game_pid" 2>/dev/null || echo "the game ended before its window was found"
        echo "--- xdotool"; cat "$work/xdotool.log"
        echo "--- Xvfb"; cat "$work/xvfb.log"
        sleep 0.5 # what the game writes as it fails
        fail "no window appeared"
    fi
    # Without a window manager nothing gives the window the keyboard focus but us. A window manager may be
    # framing the window at that moment, which refuses the focus (an X error ends xdotool): ask again.
    focus_window
}

# Gives the game's window the keyboard focus, asking again while the display refuses it. A game that ends by
# itself may be gone before its window is focused on a loaded machine; that is no failure here: the test's own
# checks (its exit, or an action on a game that ended) judge it.
focus_window() {
    wait_until window_focused_or_game_ended || fail "the window did not take the focus"
}
window_focused_or_game_ended() {
    xdotool windowfocus --sync "$window" 2>/dev/null || game_ended
}

cleanup() {
    [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}

fail() {
    echo "FAIL: $*"
    echo "--- stdout"; cat "$work/stdout"
    echo "--- stderr"; cat "$work/stderr"
    exit 1
}

# Waits for a line of the trace.
wait_for() {
    wait_until grep -qF -- "$1" "$work/stdout"
}

# Waits for the trace to hold a line at least n times: wait_count TEXT N.
wait_count() {
    wait_until count_at_least "$1" "$2"
}
count_at_least() {
    [ "$(grep -cF -- "$1" "$work/stdout")" -ge "$2" ]
}

# Waits for the game to end and checks that it exited with status 0.
wait_exit() {
    wait_until game_ended
    game_ended || fail "$1"
    wait "$game_pid"
    local status=$?
    game_pid=
    [ "$status" = 0 ] || fail "exit status $status"
}
game_ended() {
    ! kill -0 "$game_pid" 2>/dev/null
}

# Waits until the text-input dialog shows in the window and can answer, as a player answers it: it takes no
# key or click in its first half second, counted from its opening, which came before it was drawn.
wait_dialog_can_answer() {
    wait_until dialog_shows || return
    sleep 0.6
}
# Whether the window shows the dialog: a face of its grey (F0F0F0) larger than a line of text could make.
dialog_shows() {
    local face
    face=$(import -window "$window" -depth 8 png:- 2>/dev/null | convert png:- -alpha off -fill black \
        +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' -colorspace gray -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
    [ "${face:-0}" -ge 4000 ]
}

# Ends the test as skipped (77) unless ImageMagick, which reads the window's colours, is installed.
need_imagemagick() {
    command -v import >/dev/null && command -v convert >/dev/null || {
        echo "skipped: ImageMagick is not installed"
        exit 77
    }
}

# The colour (RRGGBB) at the point x,y of a picture the game wrote, named within its folder.
file_colour() {
    convert "$work/game/$1" -alpha off -format "%[hex:p{$2}]" info: 2>/dev/null | cut -c1-6
}

# One channel of a colour RRGGBB as a number: colour_channel <RRGGBB> <0 red|2 green|4 blue>.
colour_channel() {
    echo $((16#${1:$2:2}))
}

# The colours (RRGGBB) of the game's window (or of the window $shot_window names, such as root) at the points
# given as x,y.
window_colours() {
    local format=
    for point in "$@"; do format+="%[hex:p{$point}] "; done
    # One process reads the window and its colours: on a loaded machine each start of ImageMagick costs a
    # good part of a second, and the tests that watch a fade look as often as they can.
    import -window "${shot_window:-$window}" -depth 8 -format "$format" info: 2>/dev/null |
        sed -E 's/([0-9A-F]{6})[0-9A-F]*/\1/g; s/ $//'
}

# Waits for the window to show the colours wanted (a list like "00FFFF 00FFFF") at the points; each channel
# may be off by tolerance (JPEG rounding). $seen keeps what was seen last.
wait_colours() {
    wait_until shows_colours "$@"
}
shows_colours() {
    local want=$1 tolerance=$2
    shift 2
    seen=$(window_colours "$@")
    close_colours "$want" "$seen" "$tolerance"
}

close_colours() {
    local -a want=($1) seen=($2)
    [ "${#want[@]}" = "${#seen[@]}" ] || return 1
    local i c
    for i in "${!want[@]}"; do
        for c in 0 2 4; do
            local a=$((16#${want[$i]:$c:2})) b=$((16#${seen[$i]:$c:2}))
            [ $((a > b ? a - b : b - a)) -le "$3" ] || return 1
        done
    done
}

# Runs play (a function given the renderer's name, "gpu" or "software") once on each renderer: the GPU one
# (which must start, unless the environment already forces software) and then the software one, forced. Each
# run starts the game with start_on_renderer and ends with end_on_renderer.
on_both_renderers() {
    "$1" gpu
    export TOLVANE_DISABLE_GL=1
    "$1" software
}

# Starts the game folder $2 with the executable $1 for the run of on_both_renderers on renderer $3.
start_on_renderer() {
    renderer_run=$3
    start_game "$1" "$2"
    if [ "$renderer_run" = gpu ] && [ -z "${TOLVANE_DISABLE_GL:-}" ]; then
        wait_for '[var data="$s.windowsfeaturelevel"(45056)' ||
            fail "$renderer_run: the GPU renderer did not start (the game must read \$s.windowsfeaturelevel)"
    fi
}

# Waits for the run's game to end and clears its session, so that the next run starts afresh.
end_on_renderer() {
    wait_exit "$renderer_run: the game did not end"
    cleanup
    trap - EXIT
    echo "ok: $renderer_run"
}
