#!/usr/bin/env bash
# Against a server that admits only machines with a certificate of the organisation's CA, an
# organisation login from a machine without a usable one fails with the connection line and a
# line naming the certificate's folder or key and the cure; a fresh login dialog follows, and
# giving it up ends the program with status 0. A key that others can read is refused before
# anything is sent: only the machine without a certificate reaches the server's handshake.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

source "$(dirname "$0")/lib/desktop.bash"
require_test_server_build

start_server_with_client_ca
start_xvfb

# Runs the program with XDG_CONFIG_HOME=$work/$1-config, logs in to organisation shop-a and
# expects the certificate line $2 after the connection line.
expect_refused_login() {
    export XDG_CONFIG_HOME="$work/$1-config"
    start_program "$1"
    log_in amy pw shop-a
    answer 'エラー' '' '' Return
    answer 'ログイン' "$login" '' Escape
    expect_exit "$app_pid" 0
    local expected="サーバー接続エラー: お使いの環境からは操作できません。
$2"
    [ "$(cat stdout.log)" = "$expected" ] || fail "$1: console output $(cat stdout.log)"
}

# A good certificate of the organisation, but a key the group and others can read.
folder="$work/readable-key-config/inventory"
issue_client_certificate "$folder" 'till 1' shop-a
chmod 644 "$folder/client.key"
expect_refused_login readable-key \
    "秘密鍵 $folder/client.key は他のユーザーも読めます。chmod 600 $folder/client.key を実行してください"

expect_refused_login no-certificate \
    "クライアント証明書がありません: $work/no-certificate-config/inventory に client.crt と client.key を置いてください"

# The server logs a refused handshake just after refusing it.
refusal='refused handshake from 127.0.0.1:PORT: no client certificate'
for _ in $(seq 300); do
    server_log_lines | grep -q '^refused handshake' && break
    sleep 0.1
done
[ "$(server_log_lines | sed -n '/^inventory-server: listening/,$p' | tail -n +2 |
    sed 's/127\.0\.0\.1:[0-9]*/127.0.0.1:PORT/')" = "$refusal" ] ||
    fail "the server saw more than the handshake without a certificate"
echo "PASS"
