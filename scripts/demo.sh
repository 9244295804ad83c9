#!/usr/bin/env bash
# Starts Korvanel in a ready demo workspace: installs what is missing, builds,
# copies examples/workspace to a scratch directory (the checkout stays clean),
# puts the editor found here into its CONFIG.CFG, starts the board simulator
# on a pseudo-terminal as COM1, sends LPT1 to printer.out in the workspace,
# puts our assemblers on the PATH and runs korvanel there. The board is
# stopped however korvanel ends.
#
# KORVANEL_BUILD_DIR (default build) and KORVANEL_JOBS choose where and how
# wide to build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANEL_BUILD_DIR:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
cd "$root"

find_editor() {
    local candidate
    for candidate in vim vi nano editor; do
        if command -v "$candidate" > /dev/null 2>&1; then
            command -v "$candidate"
            return 0
        fi
    done
    return 1
}

# A terminal editor is part of the demo; nano is installed when there is none.
extra=()
find_editor > /dev/null || extra+=(nano)
scripts/deps.sh "${extra[@]}"
cmake -S . -B "$build" > /dev/null
cmake --build "$build" -j"${KORVANEL_JOBS:-$(nproc)}" --target korvanel board assemblers

work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-demo.XXXXXX")
cp -R examples/workspace/* "$work/"
editor=$(find_editor)
# Line 1 of CONFIG.CFG is the editor; every line ends in CR LF.
{ printf '%s\r\n' "$editor"; tail -n +2 "$work/CONFIG.CFG"; } > "$work/CONFIG.CFG.new"
mv -f "$work/CONFIG.CFG.new" "$work/CONFIG.CFG"

"$build/tools/board" --link "$work/ttyBOARD" > "$work/board.log" 2>&1 &
board=$!
trap 'kill "$board" 2> /dev/null || true; wait "$board" 2> /dev/null || true' EXIT
for _ in $(seq 50); do
    [ -L "$work/ttyBOARD" ] && break
    sleep 0.1
done
[ -L "$work/ttyBOARD" ] || { echo "demo: the board simulator did not start (see $work/board.log)" >&2; exit 1; }

export KORVANEL_COM1=$work/ttyBOARD
export KORVANEL_LPT1=$work/printer.out
export PATH=$build:$PATH

echo "Workspace: $work"
status=0
(cd "$work" && "$build/korvanel") || status=$?
echo "Workspace: $work (listings printed to printer.out, board on ttyBOARD)"
exit "$status"
