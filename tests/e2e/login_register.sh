#!/usr/bin/env bash
# A user registered through the login dialog's prompts logs in and reaches the main window;
# choosing "終了" in the file menu ends the program with status 0.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

source "$(dirname "$0")/lib/desktop.bash"

start_xvfb
mkdir "$work/run"
cd "$work/run"
"$INVENTORY_BIN" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!
started_pids+=("$app_pid")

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

choose_quit "$main"
expect_exit "$app_pid" 0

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
