#!/usr/bin/env bash
# A restore while the dialog is up replaces it with the restored game's, on the GPU renderer and on the
# software renderer: a Lua idle timer loads a saved game while the title's dialog asks; the loaded game's own
# dialog opens (it is not refused as a second one), shows, and the Return the player answers with lands in
# its variable, never in the replaced question's.
# Usage: dialog_restore_x11.sh <tolvane> <game folder>
source "$(dirname "$0")/x11_session.sh"
need_imagemagick

play() {
    renderer=$1
    start_on_renderer "$exe" "$source_game" "$renderer"

    wait_for '[dialog message="Stale"' || fail "$renderer: the title's dialog did not open"
    wait_for '[dialog message="Own"' || fail "$renderer: the loaded game did not reach its dialog"
    wait_dialog_can_answer || fail "$renderer: the loaded game's dialog does not show"
    xdotool key Return
    wait_for '[debugprint data="$f.own"' || fail "$renderer: the loaded game did not go on"
    grep -qF '[debugprint data="$f.own"(1)]' "$work/stdout" ||
        fail "$renderer: the Return did not answer the loaded game's dialog"
    wait_for '[debugprint data="$f.stale"' || fail "$renderer: the loaded game did not go on"
    grep -qF '[debugprint data="$f.stale"(0)]' "$work/stdout" ||
        fail "$renderer: the replaced dialog's answer reached the loaded game"
    grep -qF 'ダイアログを開けませんでした。' "$work/stdout" && fail "$renderer: the loaded game's dialog was refused"
    grep -qF 'data="STALE"' "$work/stdout" && fail "$renderer: the replaced game went on"
    end_on_renderer
}

exe=$1
source_game=$2
on_both_renderers play
echo "ok: a restore replaces the dialog up with the restored game's"
