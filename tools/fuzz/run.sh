#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) and runs each for a bounded time
# (FUZZ_SECONDS, default 60): the tag reader from the byte-built seed corpus, the library file reader
# from a few small libraries. Exits non-zero on any finding.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-60}"

cmake -S "$root/tools/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
ninja -C "$build" tag_reader_fuzzer library_file_fuzzer write_seed_corpus

rm -rf "$build/corpus" "$build/library-corpus" "$build/findings"
mkdir -p "$build/findings" "$build/library-corpus"
"$build/write_seed_corpus" "$build/corpus"
printf '{"version": 1, "tracks": [{"id": "A", "title": "Caf\\u00e9", "bpm": 128.0, "hotCues": [1.5, null], "hotCueNames": ["Drop"]}], "mixes": []}' \
    > "$build/library-corpus/track.json"
printf '{"mixes": [{"id": "M", "entries": [{"track": "A", "transition": {"preset": "cut", "bars": 2, "outgoing": {"vocals": {"points": [{"x": 0, "gain": 1}, {"x": 1, "gain": 0}]}}}, "automation": {"volume": {"points": [{"bar": 4, "gain": 0.5}]}}, "stemGains": {"bass": 0.8}}]}]}' \
    > "$build/library-corpus/mix.json"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# fuzz <name> <target> <corpus> <max input length>
fuzz() {
    local name=$1 target=$2 corpus=$3 maxLength=$4
    local log="$build/$target.log"
    set +e
    "$build/$target" "$corpus" -max_total_time="$seconds" -max_len="$maxLength" -rss_limit_mb=4096 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" > "$log" 2>&1
    local status=$?
    set -e
    grep -E '^(#[0-9]+ *(INITED|DONE)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$log" || true

    if [ "$status" -ne 0 ] || ls "$build/findings/$target-"* >/dev/null 2>&1; then
        echo "[fuzz] the $name fuzzer found a problem (exit $status); see $log and $build/findings/" >&2
        exit 1
    fi
    local executions
    executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
    echo "[fuzz] $name: no findings in ${seconds} s, ${executions} executions"
}

# Inputs up to 1 MiB so that tags larger than the first 512 KiB look can be reached.
fuzz "tag reader" tag_reader_fuzzer "$build/corpus" 1048576
fuzz "library file reader" library_file_fuzzer "$build/library-corpus" 65536
