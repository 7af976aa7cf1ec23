#!/usr/bin/env bash
# Builds everything and runs the whole test suite (offscreen; no display or sound card needed).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
preset=${KB_PRESET:-default}
ctest --preset "$preset" -j "$(nproc)" "$@"
