#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) and runs them one after the other for a
# bounded time in all (FUZZ_SECONDS, default 60, shared evenly between the tag reader, the library file
# reader, the controller mapping reader, the pad bank reader and the catalogue answer parsers) from their
# seed corpora. Exits non-zero on any finding.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-60}"
share=$(( seconds / 5 ))
[ "$share" -ge 1 ] || share=1

cmake -S "$root/tools/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
ninja -C "$build" -j4 tag_reader_fuzzer library_file_fuzzer mapping_fuzzer pad_bank_fuzzer catalogue_answer_fuzzer \
      write_seed_corpus

rm -rf "$build/corpus" "$build/library-corpus" "$build/mapping-corpus" "$build/pad-bank-corpus" \
       "$build/catalogue-corpus" "$build/findings"
mkdir -p "$build/findings"
"$build/write_seed_corpus" "$build/corpus" "$build/library-corpus" "$build/mapping-corpus" \
    "$build/pad-bank-corpus" "$build/catalogue-corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# run_fuzzer <name> <target> <corpus>: runs one target for its share of the time.
run_fuzzer() {
    local name=$1 target=$2 corpus=$3 log="$build/$2.log"
    # Inputs up to 1 MiB so that tags larger than the first 512 KiB look, and deep nesting, can be reached.
    set +e
    "$build/$target" "$corpus" -max_total_time="$share" -max_len=1048576 -rss_limit_mb=4096 \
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
    echo "[fuzz] $name: no findings in ${share} s, ${executions} executions"
}

run_fuzzer "tag reader" tag_reader_fuzzer "$build/corpus"
run_fuzzer "library file reader" library_file_fuzzer "$build/library-corpus"
run_fuzzer "mapping reader" mapping_fuzzer "$build/mapping-corpus"
run_fuzzer "pad bank reader" pad_bank_fuzzer "$build/pad-bank-corpus"
run_fuzzer "catalogue answer parsers" catalogue_answer_fuzzer "$build/catalogue-corpus"
