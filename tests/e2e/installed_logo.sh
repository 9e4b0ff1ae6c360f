#!/usr/bin/env bash
# The installed program: `cmake --install` puts the binaries, the logo, the menu entry and the
# icon in place, and the installed binary finds its logo in <prefix>/share/inventory even when
# started from an empty directory. The About box is compared with the one the build tree's
# binary shows from an empty directory (no logo there): the logo adds its 250 pixels of height.
set -euo pipefail

: "${INVENTORY_BIN:?}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
source "$(dirname "$0")/lib/desktop.bash"

prefix=$work/prefix
cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/inventory" ] || fail "bin/inventory not installed"
[ -x "$prefix/bin/inventory-server" ] || fail "bin/inventory-server not installed"
cmp "$SOURCE_DIR/resources/logo.png" "$prefix/share/inventory/logo.png" ||
    fail "share/inventory/logo.png differs"
cmp "$SOURCE_DIR/resources/inventory.png" "$prefix/share/icons/hicolor/256x256/apps/inventory.png" ||
    fail "icon differs"
desktop=$prefix/share/applications/inventory.desktop
for line in '[Desktop Entry]' 'Type=Application' 'Name=在庫管理ソフトウェア' 'Exec=inventory' \
    'Icon=inventory' 'Categories=Office;'; do
    grep -qxF "$line" "$desktop" || fail "inventory.desktop lacks the line $line"
done

start_xvfb

# Starts the binary in a new empty directory, logs in, opens ヘルプ -> About and prints the About
# box's height.
about_height() {
    local dir
    dir=$(mktemp -d "$work/run.XXXX")
    (cd "$dir" && local_account u pw)
    (cd "$dir" && exec "$1") >/dev/null 2>&1 &
    local pid=$!
    started_pids+=("$pid")

    local main about
    log_in u pw
    main=$(window '在庫管理ソフトウェア 3\.0') || fail "no main window from $1"
    xdotool windowfocus --sync "$main"
    xdotool key alt
    xdotool key Right Right Down Return
    about=$(window 'About') || fail "no About box from $1"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$about")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$HEIGHT"
}

installed=$(about_height "$prefix/bin/inventory")
built=$(about_height "$INVENTORY_BIN")
echo "About box height: installed $installed, build tree $built"
[ $((installed - built)) -ge 200 ] || fail "the installed program's About box shows no logo"
echo "installed tree OK"
