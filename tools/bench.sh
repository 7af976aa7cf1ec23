#!/usr/bin/env bash
# Builds the benchmark programs in a build folder of their own, runs them one after another and
# prints their figures as one Markdown table. Every figure is a ratio or a bound measured side by
# side in this one run, against servers on 127.0.0.1 that the programs start themselves.
# Diagnostics of the programs go to $build/bench/bench.log.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KB_BENCH_BUILD:-build-bench}
benches=(kb_bench_download kb_bench_ui_stall kb_bench_catalogue kb_bench_abrepeat kb_bench_analysis
         kb_bench_sentences kb_bench_pauses kb_bench_clips kb_bench_transcript kb_bench_alignment
         kb_bench_speech_memory kb_bench_startup)
# Each program ends by itself; this only stops one that hangs against all expectation.
limit_seconds=${KB_BENCH_LIMIT:-900}

command -v curl >/dev/null || { echo "bench.sh: curl is needed (apt-get install curl)" >&2; exit 1; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target "${benches[@]}" >/dev/null

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --no-first-run"
export GST_REGISTRY_UPDATE=no
export LC_ALL=C.UTF-8
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

log="$build/bench/bench.log"
: >"$log"
echo "| figure | measured | goal | met? |"
echo "|---|---|---|---|"
status=0
for b in "${benches[@]}"; do
    echo "== $b" >>"$log"
    if ! timeout "$limit_seconds" "$build/bench/$b" 2>>"$log"; then
        echo "| $b | failed to run to the end (see $log) | | **no** |"
        status=1
    fi
done
exit $status
