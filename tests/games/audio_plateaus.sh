#!/usr/bin/env bash
# Sourced by the games tests that check the mixed sound: missing_plateau FOUND EXPECTED prints the first
# expected plateau ("LEFT RIGHT MILLISECONDS [MOST]", per mille of full scale, "#" starting a comment) that
# FOUND (the output of tools/audio_levels) does not hold after the ones before it, each channel within 8 per
# mille and lasting at least that long (and at most MOST milliseconds when given), and returns 1; it returns 0
# when every one is found, in order.
missing_plateau() {
    local found_file=$1 expected_file=$2 line=0 left right ms most l r d matched
    local -a found
    mapfile -t found <"$found_file"
    while read -r left right ms most; do
        case "$left" in '' | '#'*) continue ;; esac
        matched=0
        while [ "$line" -lt "${#found[@]}" ]; do
            read -r l r d <<<"${found[$line]}"
            line=$((line + 1))
            if [ $((l - left)) -le 8 ] && [ $((left - l)) -le 8 ] && [ $((r - right)) -le 8 ] &&
                [ $((right - r)) -le 8 ] && [ "$d" -ge "$ms" ] && [ "$d" -le "${most:-$d}" ]; then
                matched=1
                break
            fi
        done
        if [ "$matched" = 0 ]; then
            echo "$left $right lasting ${ms}${most:+ to $most} ms"
            return 1
        fi
    done < <(sed 's/#.*//' "$expected_file")
    return 0
}
