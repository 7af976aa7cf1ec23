#!/usr/bin/env bash
# Takes a screenshot of the main window on a virtual display.
#   tools/screenshot.sh OUTPUT.png [SECONDS] [-- program options]
# Without program options the program is pointed at a closed local port, so it shows its
# start state and talks to nothing outside this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?output file}
wait_s=${2:-5}
shift $(( $# >= 2 ? 2 : 1 ))
[ "${1:-}" = "--" ] && shift
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--server http://127.0.0.1:9)

tools/setup.sh >/dev/null
display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$prog" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display build/bin/kestrin-box "${args[@]}" >/dev/null 2>&1 &
prog=$!
sleep "$wait_s"
mkdir -p "$(dirname "$out")"
# The window has no frame without a window manager; it sits centred on the screen.
DISPLAY=$display import -window root -crop 794x580+115+60 +repage "$out"
echo "wrote $out"
