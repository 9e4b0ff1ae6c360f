# Shared by the desktop scripts: a scratch directory, a private X server, waiting for windows
# by title, the file menu's "終了", and cleaning up whatever was started.
# shellcheck shell=bash

work=$(mktemp -d)
started_pids=()

# The parent of process $1, or nothing when there is no such process.
parent_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    # The fields after the command name, which is in parentheses: state, parent, ...
    stat=${stat##*) }
    echo "${stat#* }" | cut -d ' ' -f 1
}

# Stops what the script started. A process that has ended and been reaped has given its id back,
# and on a busy machine that id soon names someone else's process: only children still ours
# are stopped.
cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do
        [ "$(parent_of "$pid")" != "$$" ] || kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Reports the failure with whatever the programs printed, and stops the script.
fail() {
    echo "FAIL: $*" >&2
    local log
    while IFS= read -r log; do
        echo "--- $log:" >&2
        cat "$log" >&2
    done < <(find "$work" -name '*.log' 2>/dev/null)
    exit 1
}

# Starts a private X server on the first free display number, so parallel runs never collide.
# Without -noreset the server resets whenever its last client leaves, as each xdotool call does
# while the program is still connecting, and the reset drops the program's connection.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    started_pids+=($!)
    local _
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb
}

# Waits (at most 30 s) for a visible window titled exactly $1 other than the window $2 (a prompt
# that has just been answered may still be on screen for a moment) and prints its id.
window() {
    local id _
    for _ in $(seq 300); do
        for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            [ "$id" != "${2:-}" ] && echo "$id" && return 0
        done
        sleep 0.1
    done
    return 1
}

# Writes users.json with one local account; its hash is SHA-256 of the password followed by the
# built-in salt.
local_account() {
    local hash
    hash=$(printf '%s' "$2granite_moss" | sha256sum | cut -d ' ' -f 1)
    printf '{"%s": {"username": "%s", "password": "%s", "organization_id": null}}' \
        "$1" "$1" "$hash" >users.json
}

# Types the name and password into the login dialog and presses OK.
log_in() {
    local login
    login=$(window 'ログイン') || fail "no login dialog"
    xdotool windowfocus --sync "$login"
    xdotool type --delay 20 "$1"
    xdotool key Tab
    xdotool type --delay 20 "$2"
    xdotool key Return
}

# Opens the file menu of the main window $1 with a click on its title and picks its last entry,
# "終了" (Up wraps round to it).
choose_quit() {
    xdotool mousemove --window "$1" 30 12 click 1
    local _
    # The menu is a second visible window (a popup without a title of its own).
    for _ in $(seq 100); do
        if [ "$(xdotool search --onlyvisible --class '.' 2>/dev/null | wc -l)" -gt 1 ]; then
            xdotool key --delay 50 Up Return
            return 0
        fi
        sleep 0.05
    done
    fail "the file menu did not open"
}

# Waits (at most 30 s) for the process $1 to end and fails unless its status is $2.
expect_exit() {
    local _ status=0
    for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$1" 2>/dev/null && fail "the program still runs"
    wait "$1" || status=$?
    [ "$status" -eq "$2" ] || fail "exit status $status, expected $2"
}
