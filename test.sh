#!/usr/bin/env bash
# Set-up if needed, then every test: the unit and end-to-end tests of the normal build, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the tests of the
# threaded tally and walk under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
wm_install_packages "${WM_BUILD_PACKAGES[@]}" "${WM_RUN_PACKAGES[@]}" "${WM_TEST_PACKAGES[@]}"
jobs=${WM_JOBS:-$(nproc)}

# Runs ctest in DIR with the arguments: a green run is its summary line, a red one the output of
# each failed test and the list of them. The whole output stays in DIR.ctest.log.
wm_ctest() {
    local dir=$1
    shift
    if (cd "$dir" && ctest --output-on-failure "$@") >"$dir.ctest.log" 2>&1; then
        grep -E "tests passed|Total Test time" "$dir.ctest.log" >&2
        return 0
    fi
    awk '/\*\*\*(Failed|Timeout|Exception|Not Run)/ { show = 1 }
         /^ *Start +[0-9]+:|^ *[0-9]+\/[0-9]+ Test +#/ && !/\*\*\*/ { show = 0 }
         show || /tests passed|The following tests FAILED/ { print; if (/FAILED/) tail = 1; next }
         tail' "$dir.ctest.log" >&2
    return 1
}

echo "== format" >&2
# Every C++ file as the root .clang-format has it.
find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror

echo "== build" >&2
mkdir -p build-test build-asan
wm_build build-test -DWM_TESTS=ON
echo "== tests" >&2
wm_ctest build-test -j "$jobs" --timeout 600

echo "== build with sanitizers" >&2
wm_build build-asan -DWM_TESTS=ON -DWM_SANITIZE=ON
echo "== unit tests under sanitizers" >&2
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    wm_ctest build-asan -j "$jobs" -L unit --timeout 600

echo "== build with ThreadSanitizer" >&2
mkdir -p build-tsan
WM_TARGETS="test_tally test_run" wm_build build-tsan -DWM_TESTS=ON -DWM_TSAN=ON
echo "== threaded tests under ThreadSanitizer" >&2
# Four threads whatever the machine, so that the pool is there on a machine of one core too.
WORDMILL_THREADS=4 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    wm_ctest build-tsan -j "$jobs" -R 'Threads|Slices|RunTest|TallyTest' --timeout 600
