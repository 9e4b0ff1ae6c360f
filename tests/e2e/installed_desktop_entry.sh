#!/usr/bin/env bash
# The installed tree as a desktop sees it: the menu entry and the software centre's description
# pass their validators, the icon is there in every size, and the entry's command (the launcher)
# starts the program in the user's data folder, or in the home folder when only that holds an
# inventory.
set -euo pipefail
: "${BUILD_DIR:?}"
source "$(dirname "$0")/lib/desktop.bash"

for tool in appstreamcli:appstream desktop-file-validate:desktop-file-utils; do
    command -v "${tool%%:*}" >/dev/null ||
        fail "${tool%%:*} is missing: install the package ${tool#*:} (scripts/install-deps test)"
done

prefix=$work/prefix
cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
id=com.example.inventory
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml

desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
appstreamcli validate --no-net --strict "$metainfo" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate refuses $metainfo: $(cat "$work/appstream.log")"
# The tree as a whole: the description's launchable names the installed entry.
appstreamcli validate-tree --no-net --strict "$prefix" >"$work/appstream-tree.log" 2>&1 ||
    fail "appstreamcli validate-tree refuses $prefix: $(cat "$work/appstream-tree.log")"

for line in 'Name=Inventory' 'Name[ja]=在庫管理ソフトウェア' "Icon=$id" 'Exec=inventory-launcher'; do
    grep -qxF "$line" "$entry" || fail "$id.desktop lacks the line $line"
done
for key in GenericName Keywords 'Keywords\[ja\]' Categories; do
    grep -q "^$key=." "$entry" || fail "$id.desktop has no $key"
done
for licence in metadata_license project_license; do
    grep -q "<$licence>[^<]" "$metainfo" || fail "the metainfo names no $licence"
done

# Each icon: a PNG of its folder's size, made from the same drawing as the logo.
for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -f "$icon" ] || fail "no ${size}x${size} icon"
    read -r width height < <(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
print(*struct.unpack(">II", data[16:24]))' "$icon") || fail "the ${size}x${size} icon is no PNG"
    [ "$width $height" = "$size $size" ] || fail "the ${size}x${size} icon is ${width}x${height}"
    cmp -s "$icon" "$repo_dir/resources/icons/inventory-$size.png" ||
        fail "the ${size}x${size} icon is not resources/icons/inventory-$size.png"
done

start_xvfb
exec_command=$(sed -n 's/^Exec=//p' "$entry")

# Starts the entry's command as a desktop does (from a folder of its own, the command found on
# PATH) for the home folder $1 and XDG_DATA_HOME $2 ("-" for unset), checks that the program runs
# in the folder $3 and has made its inventory.db there, then gives up the login.
start_from_menu() {
    local home=$1 data_home=$2 expected=$3 pid login cwd
    mkdir -p "$home" "$work/desktop-cwd"
    (
        cd "$work/desktop-cwd"
        export HOME=$home PATH="$prefix/bin:$PATH"
        if [ "$data_home" = - ]; then unset XDG_DATA_HOME; else export XDG_DATA_HOME=$data_home; fi
        exec $exec_command
    ) >"$work/menu-stdout.log" 2>"$work/menu-stderr.log" &
    pid=$!
    started_pids+=("$pid")
    login=$(window 'ログイン') || fail "$home: no login dialog from the menu entry"
    cwd=$(readlink "/proc/$pid/cwd")
    [ "$cwd" = "$expected" ] || fail "$home: the program runs in $cwd, not $expected"
    [ -s "$expected/inventory.db" ] || fail "$home: no inventory.db in $expected"
    xdotool windowfocus --sync "$login"
    xdotool key Escape
    expect_exit "$pid" 0
}

# A first start: the default data folder is made, for the user alone.
start_from_menu "$work/new" - "$work/new/.local/share/inventory"
[ "$(stat -c %a "$work/new/.local/share/inventory")" = 700 ] ||
    fail "the data folder is not for the user alone: $(stat -c %a "$work/new/.local/share/inventory")"
[ ! -e "$work/new/inventory.db" ] || fail "an inventory.db was made in the home folder"

# XDG_DATA_HOME names the data folder's parent; one that is not absolute is not used.
start_from_menu "$work/xdg" "$work/xdg/data" "$work/xdg/data/inventory"
start_from_menu "$work/relative" relative/data "$work/relative/.local/share/inventory"
[ ! -e "$work/desktop-cwd/relative" ] || fail "a relative XDG_DATA_HOME was used"

# An inventory kept in the home folder by an earlier start stays in view until it is moved; once
# the data folder holds one, that one is used.
mkdir -p "$work/earlier"
cp "$work/new/.local/share/inventory/inventory.db" "$work/earlier/inventory.db"
start_from_menu "$work/earlier" - "$work/earlier"
[ ! -e "$work/earlier/.local/share/inventory" ] || fail "the data folder was made beside the home inventory"
mkdir -p "$work/earlier/.local/share/inventory"
cp "$work/earlier/inventory.db" "$work/earlier/.local/share/inventory/inventory.db"
start_from_menu "$work/earlier" - "$work/earlier/.local/share/inventory"

echo "PASS"
