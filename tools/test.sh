#!/usr/bin/env bash
# Builds everything and runs the whole test suite (offscreen; no display or sound card needed),
# then builds it again with AddressSanitizer and UndefinedBehaviorSanitizer and runs it once
# more. KB_SKIP_SANITIZERS=1 leaves the second round out.
set -euo pipefail
cd "$(dirname "$0")/.."
KB_PRESET=default tools/setup.sh
ctest --preset default -j "$(nproc)" "$@"
if [ "${KB_SKIP_SANITIZERS:-0}" != 1 ]; then
    # Third-party libraries (WebEngine, fontconfig, GLib) keep some memory until exit and
    # mismatch a few of their own new/delete pairs; tools/lsan.supp and the preset's
    # ASAN_OPTIONS keep those out of the report, our own code stays fully checked.
    KB_PRESET=asan tools/setup.sh
    ctest --preset asan -j "$(nproc)" "$@"
fi
