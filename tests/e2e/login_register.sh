#!/usr/bin/env bash
# A user registered through the login dialog's prompts logs in and reaches the main window;
# choosing "終了" in the file menu ends the program with status 0.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- program output:" >&2
    cat "$work/stdout.log" "$work/stderr.log" >&2 2>/dev/null || true
    exit 1
}

# Waits for a visible window titled exactly $1 other than the window $2 (a prompt that has
# just been answered may still be on screen for a moment) and prints its id.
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
# Focuses the window titled $1 (not $2) and types the text $3, then presses the keys that follow.
answer() {
    local id
    id=$(window "$1" "$2") || fail "no window titled $1"
    xdotool windowfocus --sync "$id"
    [ -z "$3" ] || xdotool type --delay 20 "$3"
    shift 3
    [ $# -eq 0 ] || xdotool key --delay 20 "$@"
    last=$id
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb

mkdir "$work/run"
cd "$work/run"
"$INVENTORY_BIN" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!

# The name field has the focus; three tabs reach "新規登録". The three prompts, the password
# prompt with hidden input, come one after the other under the same title.
last=
answer 'ログイン' '' '' Tab Tab Tab space
login=$last
answer '新規登録' '' 'alice' Return
answer '新規登録' "$last" 'pw' Return
answer '新規登録' "$last" '' Return
answer '成功' '' '' Return

# The focus is back on "新規登録"; three tabs round the dialog lead to the name field again.
answer 'ログイン' '' '' Tab Tab Tab
[ "$last" = "$login" ] || fail "registration replaced the login dialog"
answer 'ログイン' '' 'alice' Tab
answer 'ログイン' '' 'pw' Return

main=$(window '在庫管理ソフトウェア 3\.0') || fail "the main window did not appear"

# Open the file menu with a click on its title, then pick its last entry, "終了".
xdotool mousemove --window "$main" 30 12 click 1
# The menu is a second visible window (a popup without a title of its own).
menu_open=
for _ in $(seq 100); do
    if [ "$(xdotool search --onlyvisible --class '.' 2>/dev/null | wc -l)" -gt 1 ]; then
        menu_open=1
        break
    fi
    sleep 0.05
done
[ -n "$menu_open" ] || fail "the file menu did not open"
xdotool key --delay 50 Up Return

for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program still runs after 終了"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"

expected_stdout='組織IDが入力されていないため、ローカルでの登録を実施します。
ローカルでのユーザー登録成功
組織IDが入力されていないため、ローカルでのログインを実施します。
ローカルログイン成功'
[ "$(cat "$work/stdout.log")" = "$expected_stdout" ] || fail "unexpected console output"
# The hash is SHA-256 of "pw" followed by the built-in salt.
expected_users='{
    "alice": {
        "username": "alice",
        "password": "bfebae5166810f814f87b26f3ca2d7dd676d19ee84c785296bcc0b130028ef8b",
        "organization_id": null
    }
}'
[ "$(cat users.json)" = "$expected_users" ] || fail "users.json holds $(cat users.json)"
[ "$(tail -c 1 users.json)" = "}" ] || fail "users.json ends in a line break"
echo "PASS"
