#!/usr/bin/env bash
# The Debian packages as make package makes them, here from this build tree: lintian finds no
# error, the server package needs no Qt, and installed into a throwaway root (dpkg-deb -x, never
# onto this machine) the binaries run, the server serves and the manual pages read cleanly.
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev lintian:lintian man:man-db curl:curl openssl:openssl; do
    command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing (apt-get install ${tool#*:})"
done
work=$(mktemp -d)
trap 'kill "${server_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
architecture=$(dpkg --print-architecture)
program=$(ls "$work"/out/inventory_*_"$architecture".deb 2>/dev/null || true)
server=$(ls "$work"/out/inventory-server_*_"$architecture".deb 2>/dev/null || true)
[ -f "$program" ] && [ -f "$server" ] || { ls "$work/out"; fail "cpack did not write both packages"; }
version=$(dpkg-deb -f "$server" Version)

depends=$(dpkg-deb -f "$server" Depends)
case $depends in *qt*|*Qt*) fail "the server package depends on Qt: $depends" ;; esac
case $depends in *libpq5*) ;; *) fail "the server package misses its libraries: $depends" ;; esac
depends=$(dpkg-deb -f "$program" Depends)
case $depends in *fonts-noto-cjk*libcurl4*libssl3*libqt5widgets5*) ;; *) fail "the program package's dependencies: $depends" ;; esac

lintian "$program" "$server" >"$work/lintian.log" 2>&1 || true
if grep '^E:' "$work/lintian.log"; then fail "lintian found errors"; fi

root=$work/root
dpkg-deb -x "$program" "$root"
dpkg-deb -x "$server" "$root"
[ "$("$root/usr/bin/inventory-server" --version)" = "inventory-server $version" ] || fail "--version"
# Read whole: with pipefail, a reader that stops at the first line would fail the writer on SIGPIPE.
help=$("$root/usr/bin/inventory-server" --help) || fail "--help exits with $?"
[[ ${help%%$'\n'*} == 'usage: inventory-server'* ]] || fail "--help: ${help%%$'\n'*}"
for page in man1/inventory.1.gz man8/inventory-server.8.gz; do
    [ -f "$root/usr/share/man/$page" ] || fail "no manual page $page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
done
for unit in inventory-server.service inventory-server-sqlite.service; do
    file=$root/lib/systemd/system/$unit
    [ -f "$file" ] || fail "no unit $unit"
    documentation=$(sed -n 's|^Documentation=.*file://\(/[^ ]*\).*|\1|p' "$file")
    [ -f "$root$documentation" ] || fail "$unit documents $documentation, which the package does not hold"
    grep -q '^ExecStart=/usr/bin/inventory-server ' "$file" || fail "$unit does not start the installed binary"
done
[ -d "$root/etc/inventory-server" ] || fail "no configuration folder"
[ -f "$root/usr/share/doc/inventory/copyright" ] && [ -f "$root/usr/share/doc/inventory-server/changelog.gz" ] ||
    fail "copyright or changelog missing"

# A plain install into a prefix writes nothing outside it (the system's unit and configuration
# folders come with the package alone).
DESTDIR=$work/staged cmake --install "$BUILD_DIR" --prefix /opt/inventory >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
outside=$(cd "$work/staged" && find . -mindepth 1 -not -path ./opt -not -path './opt/inventory*')
[ -z "$outside" ] || fail "cmake --install writes outside its prefix: $outside"

# The installed server serves.
pki=$work/pki
mkdir "$pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$pki/key.pem" -out "$pki/cert.pem" >/dev/null 2>&1
"$root/usr/bin/inventory-server" --listen 127.0.0.1:0 --cert "$pki/cert.pem" --key "$pki/key.pem" \
    --data "$work/served.db" --threads 2 >"$work/server.log" 2>&1 &
server_pid=$!
port=
# Generous: a sanitized build starting while a loaded machine builds other trees.
for _ in $(seq 300); do
    port=$(sed -n 's|.*listening on https://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log"; fail "the installed server did not start"; }
answer=$(curl -sS --cacert "$pki/cert.pem" "https://127.0.0.1:$port/inventory/get_items?organization_id=o") ||
    { cat "$work/server.log"; fail "the installed server could not be reached"; }
[ "$answer" = '{"items": []}' ] || { cat "$work/server.log"; fail "the installed server answered: $answer"; }

# The installed program finds its libraries and stays up at its login.
(cd "$work" && QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/inventory" >"$work/program.log" 2>&1) &&
    status=0 || status=$?
[ "$status" -eq 124 ] || { cat "$work/program.log"; fail "the installed program ended with $status"; }
echo "PASS"
