#!/usr/bin/env bash
# Sourced by the games tests that check the mixed sound: missing_plateau FOUND EXPECTED prints the first
# expected plateau that FOUND (the output of tools/audio_levels) does not hold after the ones before it, and
# returns 1; it returns 0 when every one is found, in order. An expected line is
#   LEFT RIGHT MILLISECONDS [MOST] [gaps GAP]
# in per mille of full scale, "#" starting a comment: each channel within 8 per mille, lasting at least that
# long and at most MOST milliseconds when given. With "gaps", the plateau may be broken by silences that
# together last at most GAP milliseconds (a silence too short for audio_levels to list counts as none), and
# its pieces are counted together until they reach MILLISECONDS: a streamed sound whose decoding a loaded
# machine held up waits in silence for its data, which comes late but whole.
missing_plateau() {
    local found_file=$1 expected_file=$2 line=0 left right ms rest most gaps word d gap matched total silent
    local -a found words
    mapfile -t found <"$found_file"
    # Whether found line $1 is at the expected level.
    at_level() {
        local fl fr
        read -r fl fr _ <<<"${found[$1]}"
        [ $((fl - left)) -le 8 ] && [ $((left - fl)) -le 8 ] && [ $((fr - right)) -le 8 ] &&
            [ $((right - fr)) -le 8 ]
    }
    while read -r left right ms rest; do
        case "$left" in '' | '#'*) continue ;; esac
        most= gaps=
        read -r -a words <<<"$rest"
        for ((word = 0; word < ${#words[@]}; word++)); do
            if [ "${words[word]}" = gaps ]; then
                word=$((word + 1))
                gaps=${words[word]}
            else
                most=${words[word]}
            fi
        done
        matched=0
        while [ "$line" -lt "${#found[@]}" ]; do
            read -r _ _ d <<<"${found[$line]}"
            line=$((line + 1))
            at_level $((line - 1)) || continue
            total=$d silent=0
            # The pieces that follow, each after a listed silence or none, while the plateau is still short
            # (a later sound at the same level is a plateau of its own).
            while [ -n "$gaps" ] && [ "$total" -lt "$ms" ] && [ "$line" -lt "${#found[@]}" ]; do
                gap=0
                if ! at_level "$line"; then
                    [[ "${found[$line]}" == "0 0 "* ]] && [ $((line + 1)) -lt "${#found[@]}" ] || break
                    gap=${found[$line]#0 0 }
                    [ $((silent + gap)) -le "$gaps" ] && at_level $((line + 1)) || break
                    line=$((line + 1))
                fi
                silent=$((silent + gap))
                read -r _ _ d <<<"${found[$line]}"
                line=$((line + 1))
                total=$((total + d))
            done
            if [ "$total" -ge "$ms" ] && [ "$total" -le "${most:-$total}" ] && [ "$silent" -le "${gaps:-0}" ]; then
                matched=1
                break
            fi
        done
        if [ "$matched" = 0 ]; then
            echo "$left $right lasting ${ms}${most:+ to $most} ms${gaps:+ with silences of at most $gaps ms}"
            return 1
        fi
    done < <(sed 's/#.*//' "$expected_file")
    return 0
}
