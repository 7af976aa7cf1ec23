#!/usr/bin/env bash
# Builds the benchmark programs in a build folder of their own, runs them one after another and
# prints their figures as one Markdown table. Every figure is a ratio or a bound measured side by
# side in this one run, against servers on 127.0.0.1 that the programs start themselves.
#
# The run's whole output, every program's rows and diagnostics in the order they came, goes to
# docs/bench/last-run.txt (or $KB_BENCH_RAW) under a header naming the commit and the date;
# tools/bench-table.sh makes README.md's table from that file. Program names given as arguments
# run only those.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KB_BENCH_BUILD:-build-bench}
benches=(kb_bench_download kb_bench_ui_stall kb_bench_catalogue kb_bench_abrepeat kb_bench_analysis
         kb_bench_sentences kb_bench_pauses kb_bench_clips kb_bench_transcript kb_bench_alignment
         kb_bench_speech_memory kb_bench_startup kb_bench_server_lists)
# Each program ends by itself; this only stops one that hangs against all expectation.
limit_seconds=${KB_BENCH_LIMIT:-900}
[ $# -eq 0 ] || benches=("$@")
raw=${KB_BENCH_RAW:-docs/bench/last-run.txt}

command -v curl >/dev/null || { echo "bench.sh: curl is needed (apt-get install curl)" >&2; exit 1; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target "${benches[@]}" >/dev/null

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --no-first-run"
export GST_REGISTRY_UPDATE=no
export LC_ALL=C.UTF-8
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

commit=$(git rev-parse HEAD)
# The figures are what this run changes; anything else uncommitted is said.
git diff --quiet HEAD -- . ':(exclude)docs/bench' ':(exclude)README.md' || commit="$commit (with uncommitted changes)"
mkdir -p "$(dirname "$raw")"
{
    echo "# Kestrin Box bench run"
    echo "# commit: $commit"
    echo "# date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "# machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
    echo "# programs: ${benches[*]}"
} >"$raw"
echo "| figure | measured | goal | met? |"
echo "|---|---|---|---|"
status=0
for b in "${benches[@]}"; do
    echo "== $b" >>"$raw"
    # Rows and diagnostics share one pipe, so the file keeps them in the order they were written.
    set +e
    timeout "$limit_seconds" "$build/bench/$b" 2>&1 | tee -a "$raw" | grep --line-buffered '^| '
    code=${PIPESTATUS[0]}
    set -e
    if [ "$code" -ne 0 ]; then
        echo "| $b | failed to run to the end (exit $code, see $raw) | | **no** |" | tee -a "$raw"
        status=1
    fi
done
exit $status
