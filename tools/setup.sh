#!/usr/bin/env bash
# Installs what the program needs to build, run and be tested on Debian 12, then configures
# and builds it. Safe to run again: packages already present are not asked for twice.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libqt6opengl6-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
    libboost-dev libssl-dev openssl
    libgtest-dev libgmock-dev googletest
    xvfb xauth fonts-noto-cjk imagemagick espeak-ng lame curl
    clang libclang-rt-14-dev
    dbus desktop-file-utils appstream dpkg-dev systemd lintian qt6-l10n-tools qt6-translations-l10n
    libpocketsphinx-dev pocketsphinx-en-us zlib1g-dev
    libcurl4-openssl-dev qtkeychain-qt6-dev qt6-charts-dev libexpat1-dev
    # Sentence cards: the .apkg deck (SQLite, zip), AnkiConnect's JSON, clips evened out by loudness
    libsqlite3-dev sqlite3 libzip-dev nlohmann-json3-dev libebur128-dev
    # Independent readers of what the program writes for other programs, from npm (tools/readers)
    nodejs npm
    # Real human speech for the speech tests and benchmarks (read where installed, never copied)
    asterisk-core-sounds-en asterisk-core-sounds-en-wav asterisk-core-sounds-fr-wav
    asterisk-core-sounds-it-wav asterisk-moh-opsound-wav
)
missing=()
for p in "${packages[@]}"; do
    # Some builds of nodejs bring npm along and conflict with Debian's: the command is enough.
    [ "$p" = npm ] && command -v npm >/dev/null && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The readers the tests check those files with, as the lock file pins them.
readers=tools/readers
if [ ! -d "$readers/node_modules" ] || [ "$readers/package-lock.json" -nt "$readers/node_modules" ]; then
    npm ci --prefix "$readers" --no-audit --no-fund
fi

preset=${KB_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
