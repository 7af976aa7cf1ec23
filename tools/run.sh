#!/usr/bin/env bash
# Builds everything, starts the bundled demo content server on a free local port with the
# sample course, and opens the program pointed at it. The server stops when the program exits.
# Without a display the window opens on a virtual one (Xvfb), where only a screenshot shows it.
#   tools/run.sh [program options]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

bin=build/bin
log=$(mktemp -t kestrin-server.XXXXXX)
# Slowed a little, so a download's progress and speed can be watched.
"$bin/kestrin-content-server" --root demo/course --port 0 --throttle 150000 >"$log.out" 2>"$log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$log" "$log.out"' EXIT
for _ in $(seq 100); do
    grep -q '^listening on ' "$log.out" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
done
address=$(sed -n 's/^listening on //p' "$log.out" | head -n 1)
[ -n "$address" ] || { echo "the content server did not start" >&2; cat "$log" >&2; exit 1; }
echo "content server: $address (log: $log)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: the window opens on a virtual display (see tools/screenshot.sh)"
    xvfb-run -a -s "-screen 0 1280x800x24" "$bin/kestrin-box" --server "$address" "$@"
else
    "$bin/kestrin-box" --server "$address" "$@"
fi
