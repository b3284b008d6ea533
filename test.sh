#!/usr/bin/env bash
# Set-up if needed, then every test: the unit and end-to-end tests of the normal build, then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
wm_install_packages "${WM_BUILD_PACKAGES[@]}" "${WM_RUN_PACKAGES[@]}" "${WM_TEST_PACKAGES[@]}"
jobs=$(nproc)

echo "== build" >&2
mkdir -p build-test build-asan
wm_build build-test -DWM_TESTS=ON
echo "== tests" >&2
(cd build-test && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== build with sanitizers" >&2
wm_build build-asan -DWM_TESTS=ON -DWM_SANITIZE=ON
echo "== unit tests under sanitizers" >&2
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -L unit --timeout 600)
