#!/usr/bin/env bash
# A machine whose certificate scripts/issue-client-cert put into its config folder works with a
# server that admits only certificates of the organisation's CA and checks them against a CRL:
# a user registered through the login dialog logs in, adds, edits and deletes an item. After
# each change the server answers another machine of the organisation exactly the new items,
# every request of the program carried its certificate, and the console holds only the two
# success lines.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

source "$(dirname "$0")/lib/desktop.bash"
require_test_server_build

export XDG_CONFIG_HOME="$work/config"
issue_client_certificate "$XDG_CONFIG_HOME/inventory" 'till 1' shop-a
issue_client_certificate "$work/office" 'office' shop-a
start_server_with_client_ca

# The body of the server's answer to GET $1 (below the base path) for the office machine.
office_get() {
    curl -sS --fail --cacert "$INVENTORY_TEST_CA_FILE" --cert "$work/office/client.crt" \
        --key "$work/office/client.key" "$server_url$1"
}

# The program's requests as the server logged them (method, path, status), without the times
# and the client's port; its certificate names it "till 1".
program_requests() {
    server_log_lines | sed -n 's/^127\.0\.0\.1:[0-9]* \([A-Z]* [^ ]* [0-9]*\) [0-9.]*ms till%201$/\1/p'
}

# Waits (at most 30 s) until the server has logged $1 requests of the program, then fails unless
# the organisation's items are exactly $2. The window reloads after each change, so the reload
# is among the requests waited for.
expect_items_after() {
    local _
    for _ in $(seq 300); do
        [ "$(program_requests | wc -l)" -ge "$1" ] && break
        sleep 0.1
    done
    [ "$(program_requests | wc -l)" -eq "$1" ] ||
        fail "the server logged $(program_requests | wc -l) requests of the program, expected $1"
    local items
    items=$(office_get 'get_items?organization_id=shop-a') || fail "the server refused the items"
    [ "$items" = "{\"items\": [$2]}" ] || fail "after $1 requests the server holds $items"
}

# Focuses the main window and presses the keys; the focus then returns to the widget that had it.
press_in_main() {
    xdotool windowfocus --sync "$main"
    xdotool key --delay 20 "$@"
}

# The table keeps Tab to itself (it moves between cells), so a click in the search box, which
# spans most of the button row, takes the focus out of it again.
click_search_box() {
    xdotool mousemove --window "$main" 600 47 click 1
}

start_xvfb
start_program run
register_and_log_in alice pw shop-a
main=$(window '在庫管理ソフトウェア 3\.0') || fail "the main window did not appear"
expect_items_after 4 ''

# "商品を追加" has the focus in the new window.
press_in_main space
answer '商品を追加' '' 'blue pen' Tab
answer '商品を追加' '' '3' Tab
answer '商品を追加' '' '5' Return
expect_items_after 6 '{"id": 1, "name": "blue pen", "quantity": 3, "price": 5.0, "organization_id": "shop-a"}'

# Four tabs from "商品を追加" reach the table, where the down arrow chooses the first row; two
# back from the search box reach "商品を編集". The fields hold the row; Tab selects a field's
# text, so typing replaces it.
press_in_main Tab Tab Tab Tab Down
click_search_box
xdotool key --delay 20 shift+Tab shift+Tab space
answer '商品を編集' '' '' ctrl+a
answer '商品を編集' '' 'red pen' Tab
answer '商品を編集' '' '12' Tab
answer '商品を編集' '' '2.5' Return
expect_items_after 8 '{"id": 1, "name": "red pen", "quantity": 12, "price": 2.5, "organization_id": "shop-a"}'

# From "商品を編集" the table is three tabs on (the reload cleared the choice, so the down arrow
# chooses the first row again), "商品を削除" one back from the search box.
press_in_main Tab Tab Tab Down
click_search_box
xdotool key --delay 20 shift+Tab space
expect_items_after 10 ''

choose_quit "$main"
expect_exit "$app_pid" 0

expected_requests='GET /inventory/users.json 200
POST /inventory/users.json 200
GET /inventory/users.json 200
GET /inventory/get_items 200
POST /inventory/sync_items 200
GET /inventory/get_items 200
POST /inventory/sync_items 200
GET /inventory/get_items 200
POST /inventory/sync_items 200
GET /inventory/get_items 200'
[ "$(program_requests)" = "$expected_requests" ] || fail "the program's requests: $(program_requests)"
# The hash is SHA-256 of "pw" followed by the built-in salt.
expected_users='{"alice": {"username": "alice", "password": "bfebae5166810f814f87b26f3ca2d7dd676d19ee84c785296bcc0b130028ef8b", "organization_id": "shop-a"}}'
users=$(office_get users.json) || fail "the server refused users.json"
[ "$users" = "$expected_users" ] || fail "the server's users: $users"
expected_stdout='サーバーへのユーザー登録成功
サーバーログイン成功'
[ "$(cat stdout.log)" = "$expected_stdout" ] || fail "unexpected console output"
echo "PASS"
