#!/usr/bin/env bash
# Builds the program and opens it. Without a display it starts a virtual one (Xvfb), so the
# window can still be looked at with a screenshot tool.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
exe=build/bin/kestrin-box
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"
fi
exec "$exe" "$@"
