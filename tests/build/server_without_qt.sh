#!/usr/bin/env bash
# A server machine builds the server alone: the program off, and Qt and libcurl refused to CMake
# outright, so nothing in the server's build may ask for them. The server it builds runs.
set -euo pipefail
: "${SOURCE_DIR:?}" "${WORK_DIR:?}"
rm -rf "$WORK_DIR"
cmake -S "$SOURCE_DIR" -B "$WORK_DIR" -DCMAKE_BUILD_TYPE=Debug -DINVENTORY_WERROR=ON \
    -DINVENTORY_BUILD_PROGRAM=OFF -DINVENTORY_BUILD_SERVER=ON -DINVENTORY_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt5=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_CURL=TRUE >/dev/null
cmake --build "$WORK_DIR" -j "$(nproc)" --target inventory-server >/dev/null
server=$WORK_DIR/server/inventory-server
"$server" --help >/dev/null
if ldd "$server" | grep -E 'libQt|libcurl'; then
    echo "FAIL: the server links Qt or libcurl"
    exit 1
fi
echo "PASS"
