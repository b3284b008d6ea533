# Sourced by run.sh and test.sh (WM_JOBS, when set, bounds the parallel build and test jobs):
#   wm_install_packages PACKAGE...        installs the Debian packages that are missing
#   wm_build BUILD_DIR [cmake args...]    configures (once) and builds into BUILD_DIR (only the
#                                         targets in WM_TARGETS, when it is set)

wm_missing_packages() {
    local p missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] || printf '%s\n' "${missing[@]}"
}

wm_install_packages() {
    local missing
    mapfile -t missing < <(wm_missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing Debian packages: ${missing[*]}" >&2
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=(sudo -n)
        elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
            sudo=(sudo)
        else
            echo "Please install the missing packages first:" >&2
            echo "  apt-get install ${missing[*]}" >&2
            return 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q >&2 || true
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# Packages to build and run the program.
# (nlohmann-json3-dev writes the JSON of the report and the history; libutf8proc-dev gives the
# Unicode character classes of the -u counts, libicu-dev the scripts written without spaces,
# libgit2-dev reads the settings of a git work tree, whose ignored files the walk leaves out;
# libmd4c-dev parses Markdown, libzip-dev and libxml2-dev read .docx and .odt documents.)
WM_BUILD_PACKAGES=(cmake make g++ pkg-config libncurses-dev libcups2-dev nlohmann-json3-dev
    libutf8proc-dev libicu-dev libgit2-dev libmd4c-dev libzip-dev libxml2-dev)
# The print service's client library, loaded only when the envelope is printed; the envelope
# goes to whatever print service the machine has.
WM_RUN_PACKAGES=(libcups2)
# Packages the tests need besides.
# (cups is the print scheduler the printer tests start of their own, cups-client
# its lpadmin; cups-filters turns text into PDF for the one-page check; poppler-utils reads the
# PDF; groff-base and mandoc check the man page for warnings; strace counts the system calls of
# the walk's test and of bench/syscalls.py; clang-format checks that the code is formatted;
# clang is the compiler of the sanitizer build; binutils (objdump, nm) checks that the code built
# for AVX2 and AVX-512 stays in their kernels; git is what the walk's ignored files are held
# against; debhelper, dpkg-dev, fakeroot and lintian build and check the Debian package, man-db
# reads its page; bash-completion, zsh and fish run the completions; pandoc is the outside
# reference of the Markdown and document readers and writes their .docx and .odt fixtures.)
WM_TEST_PACKAGES=(googletest libgtest-dev libgmock-dev python3 tmux cups cups-client
    cups-filters poppler-utils groff-base mandoc strace clang-format clang binutils git debhelper
    dpkg-dev fakeroot lintian man-db bash-completion zsh fish pandoc)

wm_build() {
    local dir=$1
    shift
    # A configured build re-runs CMake by itself when the build files change; it is configured
    # afresh when the arguments differ from those it was configured with (another compiler).
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir.args" 2>/dev/null)" != "$*" ]; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
        mkdir -p "$dir"
        cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 ||
            { cat "$dir.configure.log" >&2; rm -f "$dir/CMakeCache.txt"; return 1; }
        printf '%s' "$*" >"$dir.args"
    fi
    # shellcheck disable=SC2086 # WM_TARGETS is a list of names
    cmake --build "$dir" -j "${WM_JOBS:-$(nproc)}" ${WM_TARGETS:+--target $WM_TARGETS} >"$dir.build.log" 2>&1 ||
        { cat "$dir.build.log" >&2; return 1; }
}
