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
WM_TARGETS="test_tally test_run wordmill" wm_build build-tsan -DWM_TESTS=ON -DWM_TSAN=ON
# A tree of UTF-8 text for the program itself under ThreadSanitizer: a file large enough to be
# read in slices, and many small ones read ahead.
tsan_tree=$(mktemp -d)
trap 'rm -rf "$tsan_tree"' EXIT
python3 - "$tsan_tree" <<'PY'
import os, random, sys
rnd = random.Random(3)
words = "l’été naïf peut‑être 日本語の文 Straße x:=1; (*c*) e\u0301 ٣ don't 😀 \xe9".split()
line = lambda: " ".join(rnd.choice(words) for _ in range(12)) + rnd.choice(["\n", "\r\n"])
with open(os.path.join(sys.argv[1], "big.txt"), "w") as f:
    f.write("".join(line() for _ in range(70000)))
for i in range(200):
    with open(os.path.join(sys.argv[1], "s%03d.txt" % i), "w") as f:
        f.write("".join(line() for _ in range(i % 9)))
PY
echo "== threaded tests under ThreadSanitizer" >&2
# Four threads whatever the machine, so that the pool is there on a machine of one core too;
# the tests and the program's -u report with three threads, on each vector kernel this machine
# runs (a kernel it cannot run is refused with status 255).
for kernel in avx2 avx512; do
    status=0
    WORDMILL_KERNEL=$kernel build-tsan/wordmill --report --summary -- "$tsan_tree/s001.txt" \
        >/dev/null 2>&1 || status=$?
    if [ "$status" = 255 ]; then
        echo "($kernel: this CPU cannot run it)" >&2
        continue
    fi
    echo "-- $kernel" >&2
    WORDMILL_KERNEL=$kernel WORDMILL_THREADS=4 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        wm_ctest build-tsan -j "$jobs" -R 'Threads|Slices|RunTest|TallyTest' --timeout 600
    (cd "$tsan_tree" && WORDMILL_KERNEL=$kernel WORDMILL_THREADS=3 \
        TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
        "$OLDPWD/build-tsan/wordmill" --report --summary -u '**/*.*' >/dev/null)
done

# The libFuzzer targets, built with clang where it is installed, each run for a few seconds.
if command -v clang++ >/dev/null 2>&1; then
    echo "== fuzz targets" >&2
    mkdir -p build-fuzz
    CC=clang CXX=clang++ WM_TARGETS="fuzz_block fuzz_slices fuzz_unicode" \
        wm_build build-fuzz -DWM_TESTS=OFF -DWM_FUZZ=ON
    for target in block slices unicode; do
        build-fuzz/fuzz_$target -max_total_time=3 -max_len=4096 >"build-fuzz/fuzz_$target.log" 2>&1 ||
            { tail -40 "build-fuzz/fuzz_$target.log" >&2; exit 1; }
    done
fi
