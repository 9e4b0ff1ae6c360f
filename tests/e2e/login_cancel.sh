#!/usr/bin/env bash
# Giving up the login with Escape, at the first login dialog or at the one shown after a failed
# attempt, ends the program with status 0 before the main window is ever shown; the item
# database has been created all the same.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

source "$(dirname "$0")/lib/desktop.bash"

press() {
    xdotool windowfocus --sync "$1"
    xdotool key "$2"
}

start_xvfb

# Runs the program in a new directory $1; $2 = "first" cancels the first login dialog, "retry"
# first presses OK on the empty dialog (a failing login) and cancels the next one.
run_and_cancel() {
    local dir="$work/$1"
    mkdir "$dir"
    cd "$dir"
    rm -f "$work/main_window_seen"
    "$INVENTORY_BIN" >stdout.log 2>stderr.log &
    app_pid=$!
    started_pids+=("$app_pid")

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
    started_pids+=("$watch_pid")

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

    expect_exit "$app_pid" 0
    wait "$watch_pid" || true
    watch_pid=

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
