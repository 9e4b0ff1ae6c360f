#!/usr/bin/env bash
# The Makefile's `run` and `server` targets start binaries that the build really makes; `run`
# starts the program in the data folder run/, which git ignores, so a run leaves the sources as
# they were.
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"

commands=$(make -n -s -C "$SOURCE_DIR" RELEASE="$BUILD_DIR" run server)
program=$(printf '%s\n' "$commands" | sed -n 's#^bash scripts/run-program \(.*\) run$#\1#p')
server=$(printf '%s\n' "$commands" | sed -n 's#^bash scripts/run-server ##p')
[ "$program" = "$BUILD_DIR/src/inventory" ] && [ -x "$program" ] ||
    { echo "FAIL: make run does not start the built program in run/: $commands"; exit 1; }
[ -n "$server" ] && [ -x "$server" ] ||
    { echo "FAIL: make server starts '$server', which is not built"; exit 1; }

# What the program and run-program leave in run/.
names=(run/inventory.db run/inventory_20260101_120000.db run/users.json run/user_logs.json
       run/users.json.lock run/logo.png run/export.csv run/backup)
if git -C "$SOURCE_DIR" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    for name in "${names[@]}"; do
        git -C "$SOURCE_DIR" check-ignore -q "$name" ||
            { echo "FAIL: git does not ignore $name"; exit 1; }
    done
else
    # Sources without their history: the rule itself.
    grep -qx '/run/' "$SOURCE_DIR/.gitignore" || { echo "FAIL: .gitignore lacks /run/"; exit 1; }
fi
echo "PASS"
