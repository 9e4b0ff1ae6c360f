# Shared by the desktop scripts: a scratch directory, a private X server, waiting for windows
# by title, the file menu's "終了", an organisation server with its CAs, and cleaning up whatever
# was started.
# shellcheck shell=bash

work=$(mktemp -d)
started_pids=()
repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

# The parent of process $1, or nothing when there is no such process.
parent_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    # The fields after the command name, which is in parentheses: state, parent, ...
    stat=${stat##*) }
    echo "${stat#* }" | cut -d ' ' -f 1
}

# Stops what the script started. A process that has ended and been reaped has given its id back,
# and on a busy machine that id soon names someone else's process: only children still ours
# are stopped.
cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do
        [ "$(parent_of "$pid")" != "$$" ] || kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Reports the failure with whatever the programs printed, and stops the script.
fail() {
    echo "FAIL: $*" >&2
    local log
    while IFS= read -r log; do
        echo "--- $log:" >&2
        cat "$log" >&2
    done < <(find "$work" -name '*.log' 2>/dev/null)
    exit 1
}

# Starts a private X server on the first free display number, so parallel runs never collide.
# Without -noreset the server resets whenever its last client leaves, as each xdotool call does
# while the program is still connecting, and the reset drops the program's connection.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    started_pids+=($!)
    local _
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb
}

# Waits (at most 30 s) for a visible window titled exactly $1 other than the window $2 (a prompt
# that has just been answered may still be on screen for a moment) and prints its id.
window() {
    local id _
    for _ in $(seq 300); do
        for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            [ "$id" != "${2:-}" ] && echo "$id" && return 0
        done
        sleep 0.1
    done
    return 1
}

# Writes users.json with one local account; its hash is SHA-256 of the password followed by the
# built-in salt.
local_account() {
    local hash
    hash=$(printf '%s' "$2granite_moss" | sha256sum | cut -d ' ' -f 1)
    printf '{"%s": {"username": "%s", "password": "%s", "organization_id": null}}' \
        "$1" "$1" "$hash" >users.json
}

# Focuses the window titled $1 (not $2) and types the text $3, then presses the keys that follow;
# `last` is that window.
answer() {
    local id
    id=$(window "$1" "$2") || fail "no window titled $1"
    xdotool windowfocus --sync "$id"
    [ -z "$3" ] || xdotool type --delay 20 "$3"
    shift 3
    [ $# -eq 0 ] || xdotool key --delay 20 "$@"
    last=$id
}

# Types the name, the password and, when given, the organisation id into the login dialog and
# presses OK; `login` is that dialog's window.
log_in() {
    login=$(window 'ログイン') || fail "no login dialog"
    xdotool windowfocus --sync "$login"
    xdotool type --delay 20 "$1"
    xdotool key Tab
    xdotool type --delay 20 "$2"
    if [ $# -ge 3 ]; then
        xdotool key Tab
        xdotool type --delay 20 "$3"
    fi
    xdotool key Return
}

# Registers the name, password and organisation id through the login dialog's "新規登録" prompts,
# answers the success box, then logs in with the same three in the same dialog.
register_and_log_in() {
    # The name field has the focus; three tabs reach "新規登録", and three more lead back.
    answer 'ログイン' '' '' Tab Tab Tab space
    answer '新規登録' '' "$1" Return
    answer '新規登録' "$last" "$2" Return
    answer '新規登録' "$last" "$3" Return
    answer '成功' '' '' Return
    answer 'ログイン' '' '' Tab Tab Tab
    log_in "$@"
}

# Starts the program under test in the new working directory $work/$1, with its output in
# stdout.log and stderr.log there, and with a local account named $2 with the password $3 when
# those are given; app_pid is its process.
start_program() {
    mkdir "$work/$1"
    cd "$work/$1" || fail "cannot enter $work/$1"
    [ $# -lt 3 ] || local_account "$2" "$3"
    "$INVENTORY_BIN" >stdout.log 2>stderr.log &
    app_pid=$!
    started_pids+=("$app_pid")
}

# Opens the file menu of the main window $1 with a click on its title and picks its last entry,
# "終了" (Up wraps round to it).
choose_quit() {
    xdotool mousemove --window "$1" 30 12 click 1
    local _
    # The menu is a second visible window (a popup without a title of its own).
    for _ in $(seq 100); do
        if [ "$(xdotool search --onlyvisible --class '.' 2>/dev/null | wc -l)" -gt 1 ]; then
            xdotool key --delay 50 Up Return
            return 0
        fi
        sleep 0.05
    done
    fail "the file menu did not open"
}

# Waits (at most 30 s) for the process $1 to end and fails unless its status is $2.
expect_exit() {
    local _ status=0
    for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$1" 2>/dev/null && fail "the program still runs"
    wait "$1" || status=$?
    [ "$status" -eq "$2" ] || fail "exit status $status, expected $2"
}

# Skips the script unless the program was built to take the server's URL and CA from
# INVENTORY_TEST_SERVER_URL and INVENTORY_TEST_CA_FILE.
require_test_server_build() {
    if [ "${TEST_SERVER_FROM_ENV:-OFF}" != ON ]; then
        echo "SKIP: built without INVENTORY_TEST_SERVER_FROM_ENV"
        exit 77
    fi
}

# The server's log without the time stamp each line starts with.
server_log_lines() {
    sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z //' "$server_log"
}

# Starts $INVENTORY_SERVER_BIN on a free port of 127.0.0.1 with a certificate from a CA made here,
# its data in $work/server.db and its log in $server_log; further arguments go to the server.
# The program under test is pointed at it; server_url is its base URL (ending in "/").
start_server() {
    : "${INVENTORY_SERVER_BIN:?INVENTORY_SERVER_BIN names the server}"
    local pki="$work/pki" pid port="" _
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

    # The log exists before the server opens it, so it can be read at once.
    server_log="$work/stdout-server.log"
    : >"$server_log"
    "$INVENTORY_SERVER_BIN" --listen 127.0.0.1:0 --cert "$pki/server.pem" --key "$pki/server.key" \
        --data "$work/server.db" --base-path /inventory/ "$@" >"$server_log" 2>&1 &
    pid=$!
    started_pids+=("$pid")
    for _ in $(seq 300); do
        port=$(sed -n 's|.*listening on https://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$server_log")
        [ -n "$port" ] && break
        kill -0 "$pid" 2>/dev/null || fail "the server ended at its start"
        sleep 0.1
    done
    [ -n "$port" ] || fail "the server did not start"
    server_url="https://127.0.0.1:$port/inventory/"
    export INVENTORY_TEST_SERVER_URL="$server_url" INVENTORY_TEST_CA_FILE="$pki/ca.pem"
}

# The CA of the organisation's machines, kept as scripts/issue-client-cert keeps one.
client_ca="$work/client-ca"

# Issues a certificate of the client CA (made at the first call) with the project's own script,
# as client.crt and client.key (mode 0600) into the folder $1, for the machine named $2 and the
# organisations that follow.
issue_client_certificate() {
    local out=$1 name=$2
    shift 2
    "$repo_dir/scripts/issue-client-cert" "$@" --name "$name" --out "$out" --ca "$client_ca" \
        >/dev/null || fail "scripts/issue-client-cert did not issue the certificate of $name"
}

# Starts the server as an organisation runs it: it admits only machines with a certificate of
# the client CA that the CA's CRL does not revoke. The CRL lists the certificate of a retired
# machine, issued and revoked here.
start_server_with_client_ca() {
    issue_client_certificate "$work/retired-machine" 'retired till' shop-a
    "$repo_dir/scripts/revoke-client-cert" "$work/retired-machine/client.crt" --ca "$client_ca" \
        >/dev/null || fail "scripts/revoke-client-cert did not revoke the certificate"
    start_server --client-ca "$client_ca/ca.crt" --client-crl "$client_ca/crl.pem"
}
