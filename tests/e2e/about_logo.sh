#!/usr/bin/env bash
# The About box finds its logo where the program is started the usual ways: the installed binary
# in <prefix>/share/inventory even from an empty directory (`cmake --install` puts the binaries
# and the logo in place), and the build tree's binary in make run's data folder, where
# scripts/run-program copies it. Each About box is compared with the one the build tree's binary
# shows from an empty directory (no logo there): the logo adds its 250 pixels of height.
set -euo pipefail

: "${INVENTORY_BIN:?}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
source "$(dirname "$0")/lib/desktop.bash"

prefix=$work/prefix
cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/inventory" ] || fail "bin/inventory not installed"
[ -x "$prefix/bin/inventory-server" ] || fail "bin/inventory-server not installed"
cmp "$SOURCE_DIR/resources/logo.png" "$prefix/share/inventory/logo.png" ||
    fail "share/inventory/logo.png differs"

start_xvfb

# Starts the command $@ in a new directory holding a local account (a command that picks its own
# folder finds one there too), logs in, opens ヘルプ -> About and prints the About box's height.
about_height() {
    local dir
    dir=$(mktemp -d "$work/run.XXXX")
    (cd "$dir" && local_account u pw && exec "$@") >/dev/null 2>&1 &
    local pid=$!
    started_pids+=("$pid")

    local main about
    log_in u pw
    main=$(window '在庫管理ソフトウェア 3\.0') || fail "no main window from $*"
    xdotool windowfocus --sync "$main"
    xdotool key alt
    xdotool key Right Right Down Return
    about=$(window 'About') || fail "no About box from $*"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$about")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$HEIGHT"
}

run_folder=$work/run-folder
mkdir "$run_folder"
(cd "$run_folder" && local_account u pw)
installed=$(about_height "$prefix/bin/inventory")
built=$(about_height "$INVENTORY_BIN")
from_make_run=$(about_height "$SOURCE_DIR/scripts/run-program" "$INVENTORY_BIN" "$run_folder")
echo "About box height: installed $installed, make run $from_make_run, build tree $built"
[ $((installed - built)) -ge 200 ] || fail "the installed program's About box shows no logo"
[ $((from_make_run - built)) -ge 200 ] || fail "make run's About box shows no logo"
cmp "$SOURCE_DIR/resources/logo.png" "$run_folder/logo.png" || fail "run-program copied no logo"
[ -s "$run_folder/inventory.db" ] || fail "make run's program did not keep its data in its folder"
echo "PASS"
