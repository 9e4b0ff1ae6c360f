#!/usr/bin/env bash
# A start on a desktop with a session bus: the program holds exactly one connection to it once
# its first windows are up (the one the toolkit's accessibility uses, made early on a thread of
# its own) and keeps that one through a local login to the main window, and "終了" ends it with
# status 0. The other scripts run without a bus.
set -euo pipefail
: "${INVENTORY_BIN:?INVENTORY_BIN names the program under test}"
source "$(dirname "$0")/lib/desktop.bash"

for tool in dbus-daemon:dbus-daemon dbus-send:dbus-bin; do
    command -v "${tool%%:*}" >/dev/null ||
        fail "${tool%%:*} is missing: install the package ${tool#*:} (scripts/install-deps test)"
done
dbus-daemon --session --nofork --address="unix:path=$work/bus" --print-address=3 \
    3>"$work/bus-address" 2>"$work/dbus.log" &
started_pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus-address" ] && break; sleep 0.1; done
[ -s "$work/bus-address" ] || fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS

bus() {  # method [argument]: the bus daemon's own reply
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        "org.freedesktop.DBus.$1" ${2:+"$2"}
}

# The bus's unique names whose process is the program, one a line.
program_connections() {
    local name
    for name in $(bus ListNames | grep -o '":[0-9.]*"' | tr -d '"'); do
        [ "$(bus GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '/uint32/ { print $2 }')" \
            != "$app_pid" ] || echo "$name"
    done
}

start_xvfb
start_program run tester secret

window 'ログイン' >/dev/null || fail "no login dialog"
window '読み込み中' >/dev/null || fail "the loading window is not shown during the login"
connections=$(program_connections)
[ "$(echo "$connections" | grep -c .)" -eq 1 ] ||
    fail "the program holds $(echo "$connections" | grep -c .) connections to the bus, not one"

log_in tester secret
main=$(window '在庫管理ソフトウェア 3\.0') || fail "the main window did not appear"
[ "$(program_connections)" = "$connections" ] || fail "the bus connection changed after the login"

choose_quit "$main"
expect_exit "$app_pid" 0
echo "PASS"
