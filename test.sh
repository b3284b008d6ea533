#!/usr/bin/env bash
# Set-up if needed, then every test: the unit and end-to-end tests of the normal build (g++), the
# Debian package built, checked and run from a scratch root, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer (built with clang), and the tests of the
# threaded tally and walk under ThreadSanitizer. Every build treats warnings as errors.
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

# The Debian package, built from a copy of the sources in build-deb/src whose object directory
# is kept from run to run (so only what changed is built again), checked by lintian, unpacked
# into a scratch root, and its program and man page run from there.
wm_package() {
    local dir=build-deb version arch deb root
    version=$(sed -n 's/^project(wordmill VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    arch=$(dpkg --print-architecture)
    deb=$dir/wordmill_${version}_${arch}.deb
    root=$dir/root
    mkdir -p "$dir/src"
    find "$dir" -mindepth 1 -maxdepth 1 ! -name src -exec rm -rf {} +
    find "$dir/src" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - |
            tar -xf - -C "$dir/src"
    else
        tar --exclude='./build*' -cf - . | tar -xf - -C "$dir/src"
    fi
    (cd "$dir/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b -nc) \
        >"$dir.build.log" 2>&1 || { cat "$dir.build.log" >&2; return 1; }
    if grep -n 'warning:' "$dir.build.log" >&2; then
        echo "the package build warns (whole log in $dir.build.log)" >&2
        return 1
    fi
    [ -f "$deb" ] || { echo "no $deb" >&2; return 1; }
    # libgit2 is loaded at run time, not linked: the package still recommends it.
    dpkg-deb -f "$deb" Recommends | grep -q 'libgit2-[0-9]' ||
        { echo "the package does not recommend libgit2" >&2; return 1; }
    lintian --fail-on error,warning "$dir"/wordmill_"${version}"_"${arch}".changes \
        >"$dir.lintian.log" 2>&1 || { cat "$dir.lintian.log" >&2; return 1; }
    dpkg -x "$deb" "$root"
    local a b
    for a in usr/bin/wordmill usr/share/man/man1/wordmill.1.gz usr/share/doc/wordmill/README.md.gz \
        usr/share/bash-completion/completions/wordmill usr/share/zsh/vendor-completions/_wordmill \
        usr/share/fish/vendor_completions.d/wordmill.fish; do
        [ -f "$root/$a" ] || { echo "the package has no /$a" >&2; return 1; }
    done
    printf 'one two\nthree\n' >"$dir/a.txt"
    a=$(cd "$dir" && root/usr/bin/wordmill --report --csv --columns=words,lines a.txt | tr -d '\r')
    b=$(printf 'path,words,lines\na.txt,3,2\n')
    [ "$a" = "$b" ] || { echo "the installed program counts wrong: $a" >&2; return 1; }
    a=$(MANWIDTH=80 man -l --warnings=w "$root/usr/share/man/man1/wordmill.1.gz" 2>&1 >/dev/null)
    [ -z "$a" ] || { echo "man -l on the installed page: $a" >&2; return 1; }
    MANWIDTH=80 man -l "$root/usr/share/man/man1/wordmill.1.gz" 2>/dev/null | grep -q '^NAME' ||
        { echo "man -l shows no page" >&2; return 1; }
    echo "$deb: $(dpkg -c "$deb" | grep -vc '/$') files, lintian clean" >&2
}

echo "== build" >&2
mkdir -p build-test build-asan
wm_build build-test -DWM_TESTS=ON -DWM_WERROR=ON
echo "== tests" >&2
wm_ctest build-test -j "$jobs" --timeout 600

echo "== package" >&2
wm_package

echo "== build with sanitizers (clang)" >&2
wm_build build-asan -DWM_TESTS=ON -DWM_SANITIZE=ON -DWM_WERROR=ON -DCMAKE_CXX_COMPILER=clang++
echo "== unit tests under sanitizers" >&2
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    wm_ctest build-asan -j "$jobs" -L unit --timeout 600

echo "== build with ThreadSanitizer" >&2
mkdir -p build-tsan
WM_TARGETS="test_tally test_run wordmill" wm_build build-tsan -DWM_TESTS=ON -DWM_TSAN=ON -DWM_WERROR=ON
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
# Markdown files and documents among them, which the threads read as text ahead of the walk.
import io, zipfile
body = "".join("<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % line().strip() for _ in range(40))
xml = ('<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/'
       'wordprocessingml/2006/main"><w:body>%s</w:body></w:document>' % body)
for i in range(30):
    with open(os.path.join(sys.argv[1], "s%03d.md" % i), "w") as f:
        f.write("".join("* " + line() for _ in range(i * 3)))
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/document.xml", xml)
    doc = data.getvalue()
    with open(os.path.join(sys.argv[1], "s%03d.docx" % i), "wb") as f:
        f.write(doc if i % 7 else doc[:len(doc) // 2])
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
    WORDMILL_KERNEL=$kernel WORDMILL_THREADS=4 \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        wm_ctest build-tsan -j "$jobs" -R 'Threads|Slices|RunTest|TallyTest' --timeout 600
    (cd "$tsan_tree" && WORDMILL_KERNEL=$kernel WORDMILL_THREADS=3 \
        TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$OLDPWD/tests/tsan.supp" \
        "$OLDPWD/build-tsan/wordmill" --report --summary -u '**/*.*' >/dev/null ||
        [ $? = 1 ])  # 1: the damaged documents, each said on standard error
    (cd "$tsan_tree" && WORDMILL_KERNEL=$kernel WORDMILL_THREADS=3 \
        TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$OLDPWD/tests/tsan.supp" \
        "$OLDPWD/build-tsan/wordmill" --report --summary --markdown '**/*.*' >/dev/null ||
        [ $? = 1 ])
done

# The libFuzzer targets, built with clang where it is installed, each run for a few seconds.
if command -v clang++ >/dev/null 2>&1; then
    echo "== fuzz targets" >&2
    mkdir -p build-fuzz
    CC=clang CXX=clang++ WM_TARGETS="fuzz_block fuzz_slices fuzz_unicode fuzz_document" \
        wm_build build-fuzz -DWM_TESTS=OFF -DWM_FUZZ=ON
    for target in block slices unicode document; do
        build-fuzz/fuzz_$target -max_total_time=3 -max_len=4096 >"build-fuzz/fuzz_$target.log" 2>&1 ||
            { tail -40 "build-fuzz/fuzz_$target.log" >&2; exit 1; }
    done
fi
