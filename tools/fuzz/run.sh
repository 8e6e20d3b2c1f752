#!/usr/bin/env bash
# Builds the tag reader's fuzz target with clang (libFuzzer + ASan + UBSan) and runs it for a bounded
# time (FUZZ_SECONDS, default 60) from the byte-built seed corpus. Exits non-zero on any finding.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-60}"

cmake -S "$root/tools/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
ninja -C "$build" tag_reader_fuzzer write_seed_corpus

corpus="$build/corpus"
rm -rf "$corpus" "$build/findings"
mkdir -p "$build/findings"
"$build/write_seed_corpus" "$corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Inputs up to 1 MiB so that tags larger than the first 512 KiB look can be reached.
set +e
"$build/tag_reader_fuzzer" "$corpus" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=4096 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$build/findings/" > "$build/fuzz.log" 2>&1
status=$?
set -e
grep -E '^(#[0-9]+ *(INITED|DONE)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$build/fuzz.log" || true

if [ "$status" -ne 0 ] || ls "$build/findings"/* >/dev/null 2>&1; then
    echo "[fuzz] the tag reader fuzzer found a problem (exit $status); see $build/fuzz.log and $build/findings/" >&2
    exit 1
fi
executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/fuzz.log" | grep -oE '[0-9]+$' || echo "?")
echo "[fuzz] tag reader: no findings in ${seconds} s, ${executions} executions"
