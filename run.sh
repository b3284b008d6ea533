#!/usr/bin/env bash
# First-time set-up (missing Debian packages, configure, build), then runs WORDMILL with the
# given file specifications and options.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
. scripts/setup.sh
wm_install_packages "${WM_BUILD_PACKAGES[@]}" "${WM_RUN_PACKAGES[@]}"
mkdir -p build
echo "Building WORDMILL..." >&2
wm_build build -DWM_TESTS=OFF
cd "$OLDPWD"
exec "$here/build/wordmill" "$@"
