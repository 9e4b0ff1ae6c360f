#!/usr/bin/env bash
# deploy/haproxy.cfg as shipped: haproxy takes it on a machine where the example instance names
# do not resolve, and starts on it within the descriptors a process may usually open (4096).
set -euo pipefail
: "${SOURCE_DIR:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x /usr/sbin/haproxy ] || fail "haproxy is not installed (apt-get install haproxy)"
config=$SOURCE_DIR/deploy/haproxy.cfg
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

if getent hosts app1.example.com >/dev/null; then
    fail "app1.example.com resolves here, so this would not test what it says"
fi
/usr/sbin/haproxy -c -f "$config" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "haproxy -c refused $config"; }

# The same configuration on a free loopback port, in the foreground, as its own user would run
# it: still up after a second, nothing alerted.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -e "s/^    bind :8443$/    bind 127.0.0.1:$port/" -e '/^    daemon$/d' "$config" >"$work/haproxy.cfg"
grep -q "bind 127.0.0.1:$port" "$work/haproxy.cfg" || fail "the bind line of $config changed"
(
    ulimit -Sn 4096
    ulimit -Hn 4096
    exec /usr/sbin/haproxy -db -f "$work/haproxy.cfg"
) >"$work/run.log" 2>&1 &
pid=$!
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "haproxy did not stay up within 4096 descriptors"; }
if grep -q ALERT "$work/run.log"; then cat "$work/run.log"; fail "haproxy alerted"; fi
echo "PASS"
