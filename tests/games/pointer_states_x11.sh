#!/usr/bin/env bash
# The player's clicks in the states that hold the script, with real input under Xvfb on both renderers: the
# click that brings the hidden message window back, a click on the button the backlog faded, the click that
# skips a full-window video and one made while a video that cannot be skipped plays press no button (the
# red Title button lies where they land, and a link to the same label over it during the second video); a quick-save button at a click wait saves and keeps the page. The
# key B makes the game say where its script waits. ffmpeg makes the video (skipped, 77, without Theora).
source "$(dirname "$0")/x11_session.sh"
exe=$1 source_game=$2
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
[[ "$encoders" == *libtheora* ]] || {
    echo "skipped: ffmpeg cannot encode Theora"
    exit 77
}
# Long enough that a click lands while it plays on a loaded machine; the skippable one ends by the click.
game_copy_hook() {
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=blue:s=64x48:r=10 -t 4 -c:v libtheora \
        "$work/game/op.ogv" </dev/null
}

title_button=(70 180) quick_save=(280 30) nothing=(200 100)
click_at() { # x y
    xdotool mousemove --window "$window" "$1" "$2" click 1
}
# Presses B and checks the n-th answer: where what happened (the last argument) left the script.
waits_at() { # n place what
    xdotool key b
    wait_count 'name="seen"]' "$1" || fail "$renderer_run: $3: the game did not say where it waits"
    local said
    said=$(grep -F 'name="seen"]' "$work/stdout" | tail -n1)
    [[ "$said" == *"($2) name=\"seen\"]"* ]] || fail "$renderer_run: $3: the script waits at: $said"
}

# The script went on past the video to the place given, or to the Title button's label.
went_on() { # place
    wait_until grep -qE "\\[var data=\"($1|title)\" name=\"at\"\\]" "$work/stdout"
}

play() { # renderer
    start_on_renderer "$exe" "$source_game" "$1"
    wait_for '[var data="one" name="at"]' || fail "$1: the game did not reach its first line"
    xdotool key space
    wait_for '[var data="hidein" name="mode"]' || fail "$1: Space did not hide the message window"
    click_at "${title_button[@]}"
    wait_for '[var data="hideout" name="mode"]' || fail "$1: the click did not bring the window back"
    waits_at 1 one "the click that brought the window back"

    click_at "${nothing[@]}"
    wait_for '[var data="two" name="at"]' || fail "$1: a click on nothing did not turn the page"
    xdotool key Up
    wait_for '[var data="backlogin" name="mode"]' || fail "$1: Up did not open the backlog"
    click_at "${title_button[@]}"
    xdotool key Escape
    wait_for '[var data="backlogout" name="mode"]' || fail "$1: Escape did not close the backlog"
    waits_at 2 two "a click on the button the backlog faded"

    click_at "${quick_save[@]}"
    wait_for '[save file="quick"]' || fail "$1: the quick-save button did not save"
    waits_at 3 two "the quick-save button"
    [ -n "$(find "$work/game" -name 'quick*')" ] || fail "$1: the quick save wrote no file"

    click_at "${nothing[@]}"
    wait_for '[var data="three" name="at"]' || fail "$1: a click on nothing did not turn the page"
    click_at "${nothing[@]}"
    wait_for '[video file="op.ogv"]' || fail "$1: the video did not start"
    click_at "${title_button[@]}"
    went_on skipped || fail "$1: the click did not skip the video"
    waits_at 4 skipped "the click that skipped the video"

    click_at "${nothing[@]}"
    wait_for '[video file="op.ogv" skip="0"]' || fail "$1: the second video did not start"
    click_at "${title_button[@]}"
    went_on ended || fail "$1: the video that cannot be skipped did not end"
    waits_at 5 ended "a click while a video that cannot be skipped played"
    grep -qF '[var data="title" name="at"]' "$work/stdout" && fail "$1: the Title button or its link was pressed"
    xdotool key alt+F4
    end_on_renderer
}
on_both_renderers play
echo "ok: no click presses a button the player could not see, and the quick save keeps the page"
