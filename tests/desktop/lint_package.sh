#!/usr/bin/env bash
# lint_package.sh BUILD_DIR CPACK
# Makes the Debian package of BUILD_DIR in a scratch folder and runs lintian on it: not one
# error, warning or pedantic tag may be left. Exits with 77 (skipped) where lintian is missing.
set -euo pipefail
build=$1
cpack=$2
if ! command -v lintian >/dev/null; then
    echo "lintian is not installed"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    exit 1
fi
debs=("$scratch"/*.deb)
echo "lintian --pedantic --display-info --fail-on error,warning,pedantic ${debs[*]##*/}"
lintian --pedantic --display-info --fail-on error,warning,pedantic "${debs[@]}"
