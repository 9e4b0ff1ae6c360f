#!/usr/bin/env bash
# Giving up the login with Escape, at the first login dialog or at the one shown after a failed
# attempt, ends the program with status 0 before the main window is ever shown; the item
# database has been created all the same.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

work=$(mktemp -d)
xvfb_pid=
app_pid=
watch_pid=
cleanup() {
    for pid in $watch_pid $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    cat "$work"/*/stdout.log "$work"/*/stderr.log >&2 2>/dev/null || true
    exit 1
}

# Waits for a visible window titled exactly $1 other than the window $2 and prints its id.
window() {
    local id
    for _ in $(seq 300); do
        for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            [ "$id" != "${2:-}" ] && echo "$id" && return 0
        done
        sleep 0.1
    done
    return 1
}
press() {
    xdotool windowfocus --sync "$1"
    xdotool key "$2"
}

# A private X server on the first free display number.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb

# Runs the program in a new directory $1; $2 = "first" cancels the first login dialog, "retry"
# first presses OK on the empty dialog (a failing login) and cancels the next one.
run_and_cancel() {
    local dir="$work/$1"
    mkdir "$dir"
    cd "$dir"
    rm -f "$work/main_window_seen"
    "$INVENTORY_BIN" >stdout.log 2>stderr.log &
    app_pid=$!

    # Any sighting of a mapped main window while the program runs is recorded.
    (
        while kill -0 "$app_pid" 2>/dev/null; do
            if xdotool search --onlyvisible --name '在庫管理ソフトウェア 3\.0' >/dev/null 2>&1; then
                touch "$work/main_window_seen"
            fi
            sleep 0.05
        done
    ) &
    watch_pid=$!

    local login
    login=$(window 'ログイン') || fail "$1: no login dialog appeared"
    if [ "$2" = retry ]; then
        press "$login" Return
        local error_box
        error_box=$(window 'エラー') || fail "$1: no error box"
        press "$error_box" Return
        login=$(window 'ログイン' "$login") || fail "$1: no second login dialog"
    fi
    press "$login" Escape

    for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "$1: the program still runs after the cancel"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    wait "$watch_pid" || true
    watch_pid=

    [ "$status" -eq 0 ] || fail "$1: exit status $status, expected 0"
    [ ! -e "$work/main_window_seen" ] || fail "$1: the main window was shown"
    [ -s inventory.db ] || fail "$1: inventory.db was not created"
    [ ! -e users.json ] || fail "$1: users.json was created"
}

run_and_cancel first first
[ ! -s "$work/first/stdout.log" ] || fail "first: unexpected console output"

run_and_cancel retry retry
[ "$(cat "$work/retry/stdout.log")" = '組織IDが入力されていないため、ローカルでのログインを実施します。
ローカルのユーザーデータが存在しません' ] || fail "retry: unexpected console output"
echo "PASS"
