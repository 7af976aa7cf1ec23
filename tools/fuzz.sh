#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and runs each for a
# bounded time (default 60 s each) over the seed corpus in fuzz/corpus/. New inputs collect in
# $build/fuzz/corpus/; crashes, leaks and time-outs land in $build/fuzz/artifacts/ and make the
# script fail. Usage: tools/fuzz.sh [seconds-per-target] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${KB_FUZZ_BUILD:-build-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_text_fields fuzz_http_response fuzz_catalogue fuzz_url fuzz_transcript fuzz_podcast_feed)

command -v clang++ >/dev/null || { echo "fuzz.sh: clang is needed (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=OFF -DKB_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" >/dev/null

seeds_of() {
    case "$1" in
        fuzz_text_fields) echo text_fields ;;
        fuzz_http_response) echo http_response ;;
        fuzz_catalogue) echo catalogue ;;
        fuzz_url) echo url ;;
        fuzz_transcript) echo transcript ;;
        fuzz_podcast_feed) echo podcast_feed ;;
    esac
}
dict_of() {
    case "$1" in
        fuzz_text_fields | fuzz_catalogue) echo "-dict=fuzz/text.dict" ;;
        fuzz_http_response) echo "-dict=fuzz/http.dict" ;;
        fuzz_transcript) echo "-dict=fuzz/transcript.dict" ;;
        fuzz_podcast_feed) echo "-dict=fuzz/feed.dict" ;;
    esac
}

export LC_ALL=C.UTF-8
status=0
for t in "${targets[@]}"; do
    seeds=fuzz/corpus/$(seeds_of "$t")
    work="$build/fuzz/corpus/$t"
    artifacts="$build/fuzz/artifacts"
    mkdir -p "$work" "$artifacts"
    log="$build/fuzz/$t.log"
    echo "== $t: ${seconds}s over $seeds (log: $log)"
    # New inputs go to the first folder only; the committed seeds stay as they are.
    if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$t-" $(dict_of "$t") "$work" "$seeds" >"$log" 2>&1; then
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" | tr '\n' ' '
        echo "corpus $(ls "$work" | wc -l) inputs"
    else
        status=1
        echo "   FAILED: see $log and $artifacts/"
        grep -E "ERROR|fuzz check failed|SUMMARY" "$log" | head -5 | sed 's/^/   /'
    fi
done
exit $status
