# Sourced by the session helpers. Runs the command given every 50 ms until it succeeds, for up to $wait_limit
# seconds; 1 if it never did.
wait_until() {
    local deadline=$((SECONDS + wait_limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
