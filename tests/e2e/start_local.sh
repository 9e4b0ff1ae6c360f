#!/usr/bin/env bash
# A plain start in an empty directory, as a user runs the program: the loading window and the
# login dialog appear, a local account prepared in users.json logs in, the main window is mapped
# with its title, inventory.db holds exactly the item table, and "終了" ends with status 0.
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

# Waits (at most 30 s) for a visible window titled exactly $1 and prints its id.
window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && echo "$id" && return 0
        sleep 0.1
    done
    return 1
}

# A private X server on the first free display number, so parallel runs never collide.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb

mkdir "$work/run"
cd "$work/run"
# The account's hash is SHA-256 of the password followed by the built-in salt.
hash=$(printf '%s' 'secretgranite_moss' | sha256sum | cut -d ' ' -f 1)
printf '{"tester": {"username": "tester", "password": "%s", "organization_id": null}}' "$hash" \
    >users.json

"$INVENTORY_BIN" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!

login=$(window 'ログイン') || fail "no login dialog"
window '読み込み中' >/dev/null || fail "the loading window is not shown during the login"
# The name field has the focus; the organisation field stays empty for a local login.
xdotool windowfocus --sync "$login"
xdotool type --delay 20 'tester'
xdotool key Tab
xdotool type --delay 20 'secret'
xdotool key Return

main=$(window '在庫管理ソフトウェア 3\.0') || fail "the main window did not appear"
[ -z "$(xdotool search --onlyvisible --name '^読み込み中$' 2>/dev/null)" ] ||
    fail "the loading window stays open after the login"

# Exactly the item table (and SQLite's own counter table for AUTOINCREMENT), columns in order.
[ "$(sqlite3 inventory.db "SELECT name FROM sqlite_master ORDER BY name")" = \
    "$(printf 'inventory\nsqlite_sequence')" ] || fail "unexpected schema: $(sqlite3 inventory.db .schema)"
expected_columns='0|id|INTEGER|0||1
1|name|TEXT|1||0
2|quantity|INTEGER|1||0
3|price|REAL|1||0
4|organization_id|TEXT|1||0'
[ "$(sqlite3 inventory.db 'PRAGMA table_info(inventory)')" = "$expected_columns" ] ||
    fail "unexpected columns: $(sqlite3 inventory.db 'PRAGMA table_info(inventory)')"
sqlite3 inventory.db '.schema inventory' | grep -q 'PRIMARY KEY AUTOINCREMENT' ||
    fail "the id is not AUTOINCREMENT: $(sqlite3 inventory.db '.schema inventory')"
[ "$(sqlite3 inventory.db 'SELECT count(*) FROM inventory')" = 0 ] || fail "the new table is not empty"

# Open the file menu with a click on its title; Up wraps to its last entry, "終了".
xdotool mousemove --window "$main" 30 12 click 1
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
echo "PASS"
