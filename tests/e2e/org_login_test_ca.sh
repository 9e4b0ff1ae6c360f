#!/usr/bin/env bash
# The test build reaches an organisation server on a free port that only a CA made for the test
# vouches for: a user registered through the login dialog with an organisation id logs in to the
# main window; "終了" ends the program with status 0. The shipped program has no such setting.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"
: "${INVENTORY_SERVER_BIN:?INVENTORY_SERVER_BIN names the server}"
if [ "${TEST_SERVER_FROM_ENV:-OFF}" != ON ]; then
    echo "SKIP: built without INVENTORY_TEST_SERVER_FROM_ENV"
    exit 77
fi

source "$(dirname "$0")/lib/desktop.bash"

# A CA and a certificate for 127.0.0.1 that it signed.
pki="$work/pki"
mkdir "$pki"
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature,keyEncipherment \
    extendedKeyUsage=serverAuth subjectAltName=IP:127.0.0.1 >"$pki/server.ext"
{
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj '/CN=Inventory e2e CA' -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign -keyout "$pki/ca.key" -out "$pki/ca.pem" &&
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 \
            -keyout "$pki/server.key" -out "$pki/server.csr" &&
        openssl x509 -req -days 2 -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
            -CAcreateserial -extfile "$pki/server.ext" -out "$pki/server.pem"
} >/dev/null 2>&1 || fail "openssl could not make the test CA"

"$INVENTORY_SERVER_BIN" --listen 127.0.0.1:0 --cert "$pki/server.pem" --key "$pki/server.key" \
    --data "$work/server.db" --base-path /inventory/ >"$work/stdout-server.log" 2>&1 &
started_pids+=($!)
port=
for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on https://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/stdout-server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the server did not start"

export INVENTORY_TEST_SERVER_URL="https://127.0.0.1:$port/inventory/"
export INVENTORY_TEST_CA_FILE="$pki/ca.pem"
export XDG_CONFIG_HOME="$work/config"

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

start_xvfb
mkdir "$work/run"
cd "$work/run"
"$INVENTORY_BIN" >"$work/stdout.log" 2>"$work/stderr.log" &
app_pid=$!
started_pids+=("$app_pid")

last=
answer 'ログイン' '' '' Tab Tab Tab space
answer '新規登録' '' 'alice' Return
answer '新規登録' "$last" 'pw' Return
answer '新規登録' "$last" 'shop-a' Return
answer '成功' '' '' Return
answer 'ログイン' '' '' Tab Tab Tab
answer 'ログイン' '' 'alice' Tab
answer 'ログイン' '' 'pw' Tab
answer 'ログイン' '' 'shop-a' Return

main=$(window '在庫管理ソフトウェア 3\.0') || fail "the main window did not appear"
choose_quit "$main"
expect_exit "$app_pid" 0

expected='サーバーへのユーザー登録成功
サーバーログイン成功'
[ "$(cat "$work/stdout.log")" = "$expected" ] || fail "unexpected console output"
[ ! -e users.json ] || fail "the registration wrote a local users.json"
echo "PASS"
