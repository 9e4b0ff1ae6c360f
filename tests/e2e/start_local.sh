#!/usr/bin/env bash
# A plain start in an empty directory, as a user runs the program: the loading window and the
# login dialog appear, a local account prepared in users.json logs in, the main window is mapped
# with its title, inventory.db holds exactly the item table, and "終了" ends with status 0.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"
source "$(dirname "$0")/lib/desktop.bash"

start_xvfb
start_program run tester secret

window 'ログイン' >/dev/null || fail "no login dialog"
window '読み込み中' >/dev/null || fail "the loading window is not shown during the login"
# The name field has the focus; the organisation field stays empty for a local login.
log_in tester secret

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
schema=$(sqlite3 inventory.db '.schema inventory')
[[ $schema == *'PRIMARY KEY AUTOINCREMENT'* ]] || fail "the id is not AUTOINCREMENT: $schema"
[ "$(sqlite3 inventory.db 'SELECT count(*) FROM inventory')" = 0 ] || fail "the new table is not empty"

choose_quit "$main"
expect_exit "$app_pid" 0
echo "PASS"
