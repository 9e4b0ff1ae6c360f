#!/usr/bin/env bash
# The Makefile's `run` and `server` targets start binaries that the build really makes.
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"

commands=$(make -n -s -C "$SOURCE_DIR" RELEASE="$BUILD_DIR" run server)
program=$(printf '%s\n' "$commands" | grep -x -F "$BUILD_DIR/src/inventory" || true)
server=$(printf '%s\n' "$commands" | sed -n 's#^bash scripts/run-server ##p')
[ -n "$program" ] && [ -x "$program" ] ||
    { echo "FAIL: make run does not start the built program: $commands"; exit 1; }
[ -n "$server" ] && [ -x "$server" ] ||
    { echo "FAIL: make server starts '$server', which is not built"; exit 1; }
echo "PASS"
