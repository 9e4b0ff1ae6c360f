#!/usr/bin/env bash
# The test build reaches an organisation server on a free port that only a CA made for the test
# vouches for: a user registered through the login dialog with an organisation id logs in to the
# main window; "終了" ends the program with status 0. The shipped program has no such setting.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

source "$(dirname "$0")/lib/desktop.bash"
require_test_server_build

start_server
export XDG_CONFIG_HOME="$work/config"
start_xvfb
start_program run
register_and_log_in alice pw shop-a

main=$(window '在庫管理ソフトウェア 3\.0') || fail "the main window did not appear"
choose_quit "$main"
expect_exit "$app_pid" 0

expected='サーバーへのユーザー登録成功
サーバーログイン成功'
[ "$(cat stdout.log)" = "$expected" ] || fail "unexpected console output"
[ ! -e users.json ] || fail "the registration wrote a local users.json"
echo "PASS"
