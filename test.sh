#!/usr/bin/env bash
# Sets everything up, builds and runs the whole test suite: the normal build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then a time-bounded fuzz run of the file
# readers, then the suites whose code crosses threads in a ThreadSanitizer build. `--quick` runs the
# normal build only; `--stress` runs the tests two per core beside one busy process per core, to show that
# none depends on how busy the machine is. Each stage prints its time; compiles go through ccache when it is
# installed, with the cache kept outside the clone so that later runs on the same machine reuse it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
quick=false
stress=false
for argument in "$@"; do
    case "$argument" in
        --quick) quick=true ;;
        --stress) stress=true ;;
        *)
            echo "usage: $0 [--quick] [--stress]" >&2
            exit 2
            ;;
    esac
done
python3 tools/check_layers.py
run_started=$SECONDS
stage_started=$SECONDS
# stage_done <name>: prints how long the stage that just ended took.
stage_done() {
    echo "[time] $1: $((SECONDS - stage_started)) s"
    stage_started=$SECONDS
}

bash tools/setup.sh
stage_done "setup"

jobs=$(nproc)
# The stress mode's load: one process per core that only spins, started for each stage's tests.
busy_pids=()
start_load() {
    if $stress; then
        for _ in $(seq "$jobs"); do
            bash -c 'while :; do :; done' &
            busy_pids+=($!)
        done
    fi
}
# pause_load: the wall-clock-paced tests run alone, on a machine otherwise quiet.
pause_load() { for pid in "${busy_pids[@]}"; do kill -STOP "$pid"; done; }
stop_load() {
    for pid in "${busy_pids[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    busy_pids=()
}
trap stop_load EXIT

# The program's end-to-end tests, and tests whose suite name ends in "Paced" (ctest labels "<suite>_paced"), are
# paced by the wall clock (see tests/support/RealTimePacing.h): the normal build runs them after the rest, one at a
# time; the sanitizer builds, which run several times slower, leave the paced ones out.
programs="^tarnwick_app_main_tests\$"
paced="_paced\$"
alone="(^tarnwick_app_main_tests\$|_paced\$)"
# Test suites a stage leaves out (a ctest -E pattern on suite names), when it has any.
skip_suites=""
# run_suite <name> <build folder> <tests at once> "[<test executable> ...]" -- <cmake options>: builds everything
# (or only those executables) and runs their tests.
run_suite() {
    local name=$1 dir=$2 test_jobs=$3 only=$4; shift 5
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    # shellcheck disable=SC2086 # the list is meant to split into targets
    ninja -C "$dir" $only
    stage_done "$name build"
    if $stress; then
        test_jobs=$((jobs * 2))
    fi
    local sanitized=false
    if [ "$name" != release ]; then
        sanitized=true
    fi
    start_load
    # Component and screenshot tests need an X display; Xvfb gives one to the whole run. A bare Xvfb resets
    # whenever its last client leaves, and a test process that connects at that moment loses its connection
    # (Xlib then ends it with no output: exit 1, or SIGPIPE), so the shared display never resets. The program's
    # end-to-end tests read its windows through the display, so they get a fresh display of their own,
    # with nothing left over from other tests' processes, after the rest; they run one at a time.
    if [ -n "$only" ]; then
        xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" ctest --test-dir "$dir" -j "$test_jobs" --output-on-failure \
            --timeout 900 -L "^(${only// /|})\$" -LE "$paced" ${skip_suites:+-E "$skip_suites"}
    else
        xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" ctest --test-dir "$dir" -j "$test_jobs" --output-on-failure \
            --timeout 900 -LE "$alone"
        pause_load
        if $sanitized; then
            xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir "$dir" --output-on-failure --timeout 900 \
                -L "$programs" -LE "$paced"
        else
            xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir "$dir" --output-on-failure --timeout 900 \
                -L "$alone"
        fi
    fi
    stop_load
    stage_done "$name tests"
}

# Half of the normal and ASan suites' time is waiting (on worker threads, timers, the display, child programs), so
# their tests run two per core: on two cores that takes the normal suite from 5.5 to 3.3 minutes. The ThreadSanitizer
# suites are busy all the time and keep one test per core (two in the stress mode).
run_suite release build/release $((jobs * 2)) "" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
if ! $quick; then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The host's tests load the test plug-in the normal build made: building it again would compile the
    # framework a further time, and the host's side is what this build checks.
    test_plugin=$(find build/release/tests/vst3 -maxdepth 5 -type d -name '*.vst3' 2>/dev/null | head -n 1)
    run_suite asan build/asan $((jobs * 2)) "" -- -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=address -DTARNWICK_BUILD_BENCHMARKS=OFF \
        -DTARNWICK_PREBUILT_TEST_VST3="${test_plugin:+$PWD/$test_plugin}"
    # Tags come from files off the internet and "library.json" from anyone who edits it: a minute of
    # coverage-guided fuzzing, shared by the two readers, on every full run.
    FUZZ_SECONDS="${FUZZ_SECONDS:-60}" bash tools/fuzz/run.sh
    stage_done "fuzzing"
    # The engine, the players, the mix editor's playback and the stem service hand work between the message
    # thread, the audio thread and worker threads; so do the MIDI devices, the feature hub and its plug-in scan, and
    # the find-music pool with its catalogue requests. A few tests skip themselves in this build (checks of a size or
    # a time limit on one thread, which the local server is too slow to meet under this sanitizer, and two mix renders
    # of several minutes of audio on one thread). The separation's own suites stay out: it runs on the calling thread
    # alone (the network's threads are the runtime's, which this sanitizer does not see), and they were a fifth of this
    # stage's time; the stem service's suites, which drive it from their worker thread, stay in.
    export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1"
    skip_suites="^(SeparateStems|Lengths/SeparationOfLength)\."
    run_suite tsan build/tsan "$jobs" "tarnwick_audio_tests tarnwick_stems_tests tarnwick_ui_mixeditor_tests \
tarnwick_midi_tests tarnwick_fx_tests tarnwick_online_tests tarnwick_ui_findmusic_tests" -- \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=thread -DTARNWICK_BUILD_BENCHMARKS=OFF \
        -DTARNWICK_PREBUILT_TEST_VST3="${test_plugin:+$PWD/$test_plugin}"
    skip_suites=""
fi
echo "[time] whole run: $((SECONDS - run_started)) s"
