#!/usr/bin/env bash
# A client key that others can read is refused before anything is sent: an organisation login
# fails with the connection line and a line naming the key and the cure, from the fixed folder
# under XDG_CONFIG_HOME; giving up the next login dialog ends the program with status 0.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"

source "$(dirname "$0")/lib/desktop.bash"

export XDG_CONFIG_HOME="$work/config"
folder="$XDG_CONFIG_HOME/inventory"
mkdir -p "$folder"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj '/O=shop-a/CN=till 1' -keyout "$folder/client.key" -out "$folder/client.crt" \
    >/dev/null 2>&1 || fail "openssl could not make a certificate"
chmod 644 "$folder/client.key"

start_xvfb
mkdir "$work/run"
cd "$work/run"
"$INVENTORY_BIN" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!
started_pids+=("$app_pid")

login=$(window 'ログイン') || fail "no login dialog"
xdotool windowfocus --sync "$login"
xdotool type --delay 20 'amy'
xdotool key Tab
xdotool type --delay 20 'pw'
xdotool key Tab
xdotool type --delay 20 'shop-a'
xdotool key Return

error_box=$(window 'エラー') || fail "no error box after the refused login"
xdotool windowfocus --sync "$error_box"
xdotool key Return
again=$(window 'ログイン' "$login") || fail "no second login dialog"
xdotool windowfocus --sync "$again"
xdotool key Escape
expect_exit "$app_pid" 0

key="$folder/client.key"
expected="サーバー接続エラー: お使いの環境からは操作できません。
秘密鍵 $key は他のユーザーも読めます。chmod 600 $key を実行してください"
[ "$(cat "$work/stdout.log")" = "$expected" ] || fail "unexpected console output"
echo "PASS"
