#include "walk/ignore.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/files/dirsearch.h"

namespace walk::ignore {

namespace {

// The outcomes of a match, as git's own matcher has them: the two aborts end the search of a
// "*" (every later start fails too) and of a "*" up to the "**" around it.
enum Result { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };

int lowerAscii(int c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
int upperAscii(int c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}
bool isUpper(int c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(int c) {
    return c >= 'a' && c <= 'z';
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isAlpha(int c) {
    return isUpper(c) || isLower(c);
}
bool isPrint(int c) {
    return c >= 0x20 && c < 0x7f;
}
bool isPunct(int c) {
    return isPrint(c) && c != ' ' && !isAlpha(c) && !isDigit(c);
}

// A POSIX class name ("alpha") against a byte; nullopt for a name that is no class.
std::optional<bool> inClass(std::string_view name, int c, bool foldCase) {
    if (name == "alnum") return isAlpha(c) || isDigit(c);
    if (name == "alpha") return isAlpha(c);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < 0x20 || c == 0x7f;
    if (name == "digit") return isDigit(c);
    if (name == "graph") return isPrint(c) && c != ' ';
    if (name == "lower") return isLower(c);
    if (name == "print") return isPrint(c);
    if (name == "punct") return isPunct(c);
    if (name == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (name == "upper") return isUpper(c) || (foldCase && isLower(c));
    if (name == "xdigit") return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return std::nullopt;
}

bool isGlobSpecial(int c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

struct Wild {
    std::string_view pat, text;
    bool fold;

    // The byte at i, 0 past the end (the patterns and names hold no NUL).
    int p(size_t i) const { return i < pat.size() ? static_cast<unsigned char>(pat[i]) : 0; }
    int t(size_t i) const { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; }
    int folded(int c) const { return fold ? lowerAscii(c) : c; }

    Result run(size_t pi, size_t ti) const {
        for (; pi < pat.size(); ++pi, ++ti) {
            int pc = p(pi);
            int tc = t(ti);
            if (tc == 0 && pc != '*') return kAbortAll;
            tc = folded(tc);
            pc = folded(pc);
            switch (pc) {
                case '\\':
                    // The next byte literally (as written: it is not folded); a "\" at the end
                    // matches nothing.
                    pc = p(++pi);
                    if (tc != pc) return kNoMatch;
                    continue;
                case '?':
                    if (tc == '/') return kNoMatch;
                    continue;
                case '*': {
                    bool matchSlash;
                    if (p(pi + 1) == '*') {
                        const bool atStart = pi == 0 || pat[pi - 1] == '/';
                        pi += 2;
                        while (p(pi) == '*') ++pi;
                        if (atStart && (pi == pat.size() || p(pi) == '/' ||
                                        (p(pi) == '\\' && p(pi + 1) == '/'))) {
                            // "**/" may take no directory at all.
                            if (p(pi) == '/' && run(pi + 1, ti) == kMatch) return kMatch;
                            matchSlash = true;
                        } else {
                            matchSlash = false;  // anywhere else "**" is "*"
                        }
                    } else {
                        ++pi;
                        matchSlash = false;
                    }
                    if (pi == pat.size()) {
                        // A last "**" takes the rest; a last "*" only the rest of one name.
                        if (!matchSlash && text.find('/', ti) != std::string_view::npos)
                            return kNoMatch;
                        return kMatch;
                    }
                    if (!matchSlash && p(pi) == '/') {
                        // "*/": the rest of this name.
                        const size_t slash = text.find('/', ti);
                        if (slash == std::string_view::npos) return kNoMatch;
                        ti = slash;
                        break;  // the "/" is taken by the loop
                    }
                    for (;;) {
                        if (tc == 0) break;
                        // Before a literal the star takes every byte up to its next occurrence.
                        if (!isGlobSpecial(p(pi))) {
                            const int want = folded(p(pi));
                            while ((tc = t(ti)) != 0 && (matchSlash || tc != '/')) {
                                tc = folded(tc);
                                if (tc == want) break;
                                ++ti;
                            }
                            if (tc != want) return kNoMatch;
                        }
                        const Result r = run(pi, ti);
                        if (r != kNoMatch) {
                            if (!matchSlash || r != kAbortToStarStar) return r;
                        } else if (!matchSlash && tc == '/') {
                            return kAbortToStarStar;
                        }
                        tc = folded(t(++ti));
                    }
                    return kAbortAll;
                }
                case '[': {
                    int c = p(++pi);
                    if (c == '^') c = '!';
                    const bool negated = c == '!';
                    if (negated) c = p(++pi);
                    int prev = 0;
                    bool matched = false;
                    do {
                        if (c == 0) return kAbortAll;
                        if (c == '\\') {
                            c = p(++pi);
                            if (c == 0) return kAbortAll;
                            if (tc == c) matched = true;
                        } else if (c == '-' && prev && p(pi + 1) && p(pi + 1) != ']') {
                            c = p(++pi);
                            if (c == '\\') {
                                c = p(++pi);
                                if (c == 0) return kAbortAll;
                            }
                            if (tc <= c && tc >= prev)
                                matched = true;
                            else if (fold && isLower(tc) && upperAscii(tc) <= c &&
                                     upperAscii(tc) >= prev)
                                matched = true;
                            c = 0;  // a range is no start of the next one
                        } else if (c == '[' && p(pi + 1) == ':') {
                            const size_t s = pi + 2;
                            size_t e = s;
                            while (p(e) && p(e) != ']') ++e;
                            if (!p(e)) return kAbortAll;
                            if (e == s || p(e - 1) != ':') {
                                // No ":]": a plain "[" in the set.
                                if (tc == c) matched = true;
                            } else {
                                pi = e;
                                const std::optional<bool> in =
                                    inClass(pat.substr(s, e - 1 - s), tc, fold);
                                if (!in) return kAbortAll;
                                if (*in) matched = true;
                                c = 0;
                            }
                        } else if (tc == c) {
                            matched = true;
                        }
                        prev = c;
                        c = p(++pi);
                    } while (c != ']');
                    if (matched == negated || tc == '/') return kNoMatch;
                    continue;
                }
                default:
                    if (tc != pc) return kNoMatch;
                    continue;
            }
        }
        return ti < text.size() ? kNoMatch : kMatch;
    }
};

bool sameBytes(std::string_view a, std::string_view b, bool foldCase) {
    if (a.size() != b.size()) return false;
    if (!foldCase) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(static_cast<unsigned char>(a[i])) !=
            lowerAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Trailing spaces are dropped unless escaped; a "\" at the very end keeps the line as it is.
void trimTrailingSpaces(std::string& line) {
    size_t lastSpace = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (lastSpace == std::string::npos) lastSpace = i;
            continue;
        }
        if (line[i] == '\\' && ++i == line.size()) return;
        lastSpace = std::string::npos;
    }
    if (lastSpace != std::string::npos) line.resize(lastSpace);
}

std::optional<Rule> parseLine(std::string_view p) {
    Rule r;
    if (!p.empty() && p[0] == '!') {
        r.negative = true;
        p.remove_prefix(1);
    }
    if (!p.empty() && p.back() == '/') {
        r.dirOnly = true;
        p.remove_suffix(1);
    }
    if (p.empty()) return std::nullopt;  // matches nothing
    r.anyLevel = p.find('/') == std::string_view::npos;
    // "**/NAME" (or "/**/NAME") with no other "/" matches NAME at any depth: matched against the
    // name alone, as a rule without "/" is.
    const std::string_view deep = p.substr(p[0] == '/' ? 1 : 0);
    if (!r.anyLevel && deep.substr(0, 3) == "**/" && deep.size() > 3 &&
        deep.find('/', 3) == std::string_view::npos &&
        deep.find_first_not_of('*', 3) != std::string_view::npos) {
        p = deep.substr(3);
        r.anyLevel = true;
    }
    r.literal = std::min(p.find_first_of("*?[\\"), p.size());
    r.endsWith = p[0] == '*' && p.find_first_of("*?[\\", 1) == std::string_view::npos;
    r.pattern = std::string(p);
    if (const char c = p.back(); c != '*' && c != '?' && c != ']' && c != '\\') r.last = c;
    return r;
}

// A text whose last character cannot be the one the pattern ends in.
bool lastDiffers(const Rule& r, std::string_view text, bool fold) {
    if (!r.last || text.empty()) return false;
    const int a = static_cast<unsigned char>(r.last), b = static_cast<unsigned char>(text.back());
    return fold ? lowerAscii(a) != lowerAscii(b) : a != b;
}

bool matchName(const Rule& r, std::string_view name, bool fold) {
    if (lastDiffers(r, name, fold)) return false;
    const std::string_view pat = r.pattern;
    if (r.literal == pat.size()) return sameBytes(pat, name, fold);
    if (r.endsWith)
        return pat.size() - 1 <= name.size() &&
               sameBytes(pat.substr(1), name.substr(name.size() - (pat.size() - 1)), fold);
    return wildmatch(pat, name, fold);
}

bool matchPath(const Rule& r, std::string_view path, std::string_view base, bool fold) {
    if (lastDiffers(r, path, fold)) return false;
    std::string_view pat = r.pattern;
    size_t literal = r.literal;
    if (pat[0] == '/') {
        pat.remove_prefix(1);
        --literal;
    }
    // The path lies below the rule's directory (always, for the files the walk reads).
    const size_t baseLength = base.empty() ? 0 : base.size() - 1;
    if (path.size() < baseLength + 1 || (baseLength && path[baseLength] != '/') ||
        !sameBytes(path.substr(0, baseLength), base.substr(0, baseLength), fold))
        return false;
    std::string_view name = baseLength ? path.substr(baseLength + 1) : path;
    if (literal) {
        if (literal > name.size() ||
            !sameBytes(pat.substr(0, literal), name.substr(0, literal), fold))
            return false;
        pat.remove_prefix(literal);
        name.remove_prefix(literal);
        if (pat.empty() && name.empty()) return true;
    }
    // The rest is matched on its own: a "**" right after the literal start counts as at the
    // start, as git has it.
    return wildmatch(pat, name, fold);
}

std::optional<std::string> readFile(int dirFd, const char* name, bool follow) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string hostPathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string out(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link, out.data(), out.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < out.size()) {
            out.resize(static_cast<size_t>(n));
            return out;
        }
        out.resize(out.size() * 2);
    }
}

bool hasGitEntry(int dirFd) {
    struct stat st;
    return ::fstatat(dirFd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

// libgit2, loaded when a work tree's settings must be read: linked, it would add its many
// libraries to the start of every run, and its start reads the TLS certificates.
// clang-format off
#define WM_GIT_FUNCTIONS(X) \
    X(git_libgit2_init) \
    X(git_libgit2_shutdown) \
    X(git_repository_open_ext) \
    X(git_repository_free) \
    X(git_repository_config_snapshot) \
    X(git_config_get_bool) \
    X(git_config_get_path) \
    X(git_config_free) \
    X(git_buf_dispose)
// clang-format on

struct GitLibrary {
#define WM_GIT_POINTER(name) decltype(&::name) name = nullptr;
    WM_GIT_FUNCTIONS(WM_GIT_POINTER)
#undef WM_GIT_POINTER
    ~GitLibrary() {
        if (git_libgit2_shutdown) git_libgit2_shutdown();
    }
};

// The library's functions, or null when it cannot be loaded whole.
const GitLibrary* gitLibrary() {
    static const GitLibrary* loaded = []() -> const GitLibrary* {
        void* handle = ::dlopen(WM_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static GitLibrary lib;
        bool whole = true;
#define WM_GIT_RESOLVE(name)                                                \
    lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    whole = whole && lib.name != nullptr;
        WM_GIT_FUNCTIONS(WM_GIT_RESOLVE)
#undef WM_GIT_RESOLVE
        if (!whole) {
            lib.git_libgit2_shutdown = nullptr;
            return nullptr;
        }
        lib.git_libgit2_init();
        return &lib;
    }();
    return loaded;
}

// The repository of a ".git" entry in root: the directory itself, or the one a "gitdir: "
// file names; empty when it is neither (git then looks further up).
std::string gitDirectoryOf(const std::string& root) {
    struct stat st;
    const std::string dotGit = root + ".git";
    if (::lstat(dotGit.c_str(), &st) != 0) return {};
    std::string dir;
    if (S_ISDIR(st.st_mode)) {
        dir = dotGit;
    } else if (S_ISREG(st.st_mode)) {
        const std::optional<std::string> text = readFile(AT_FDCWD, dotGit.c_str(), true);
        if (!text || text->compare(0, 8, "gitdir: ") != 0) return {};
        dir = text->substr(8, text->find_first_of("\r\n") - 8);
        if (dir.empty()) return {};
        if (dir[0] != '/') dir = root + dir;
    } else {
        return {};
    }
    if (dir.back() != '/') dir += '/';
    return ::access((dir + "HEAD").c_str(), F_OK) == 0 ? dir : std::string();
}

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The paths of a git index file (versions 2, 3 and 4: each entry's fixed fields, then its path,
// NUL-padded to 8 bytes before version 4, prefix-compressed from version 4), whose object names
// take hashBytes (20, or 32 in a SHA-256 repository); none when the file is not one.
std::vector<std::string> indexPaths(std::string_view data, size_t hashBytes) {
    std::vector<std::string> paths;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t size = data.size();
    if (size < 12 || data.substr(0, 4) != "DIRC") return paths;
    const uint32_t version = bigEndian32(p + 4);
    const uint32_t count = bigEndian32(p + 8);
    if (version < 2 || version > 4) return paths;
    const size_t kFixed = 42 + hashBytes;  // times, ids, mode, sizes, object name, flags
    size_t at = 12;
    std::string previous;
    paths.reserve(std::min<size_t>(count, size / kFixed));
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kFixed > size) return {};
        const size_t start = at;
        const unsigned flags = unsigned{p[at + kFixed - 2]} << 8 | p[at + kFixed - 1];
        at += kFixed;
        if (flags & 0x4000) {  // extended flags
            if (version < 3) return {};
            at += 2;
        }
        std::string path;
        if (version == 4) {
            // The number of bytes to drop from the end of the previous path, then the rest.
            if (at >= size) return {};
            uint64_t drop = p[at] & 127;
            while (p[at++] & 128) {
                if (at >= size || drop > size) return {};
                drop = ((drop + 1) << 7) | (p[at] & 127);
            }
            if (drop > previous.size()) return {};
            const size_t end = data.find('\0', at);
            if (end == std::string_view::npos) return {};
            path = previous.substr(0, previous.size() - drop);
            path.append(data.substr(at, end - at));
            at = end + 1;
            previous = path;
        } else {
            const size_t end = data.find('\0', at);
            if (end == std::string_view::npos) return {};
            path.assign(data.substr(at, end - at));
            at = start + ((end - start + 8) & ~size_t{7});
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text, bool foldCase) {
    return Wild{pattern, text, foldCase}.run(0, 0) == kMatch;
}

RuleFile parseRules(std::string_view text, std::string base) {
    RuleFile file{std::move(base), {}};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, line.find('\0'));  // as a C string: up to a NUL
        std::string kept(line);
        trimTrailingSpaces(kept);
        if (std::optional<Rule> r = parseLine(kept)) file.rules.push_back(std::move(*r));
    }
    return file;
}

Verdict match(const RuleFile& file, std::string_view path, std::string_view name, bool isDir,
              bool foldCase) {
    for (size_t i = file.rules.size(); i-- > 0;) {
        const Rule& r = file.rules[i];
        if (r.dirOnly && !isDir) continue;
        const bool hit =
            r.anyLevel ? matchName(r, name, foldCase) : matchPath(r, path, file.base, foldCase);
        if (hit) return r.negative ? Verdict::Kept : Verdict::Ignored;
    }
    return Verdict::None;
}

namespace {

// Whether a rule with "/" can match an entry of the directory at path (below the work tree's
// root, "" or ending in "/"): the text before its first wildcard must agree with the path, and
// what it has beyond the path must be part of one name.
bool canMatchIn(const Rule& r, std::string_view base, std::string_view path, bool fold) {
    std::string_view literal = std::string_view(r.pattern).substr(0, r.literal);
    if (!literal.empty() && literal[0] == '/') literal.remove_prefix(1);
    const std::string_view below = path.substr(std::min(base.size(), path.size()));
    const size_t n = std::min(literal.size(), below.size());
    if (!sameBytes(literal.substr(0, n), below.substr(0, n), fold)) return false;
    return literal.size() <= below.size() ||
           literal.find('/', below.size()) == std::string_view::npos;
}

}  // namespace

namespace detail {

// A work tree: its repository, the rule files every directory shares and the settings of the
// repository (read when first needed), and the paths its index tracks (read when first needed,
// sorted).
struct Tree {
    std::string root;              // host path, ending in "/"
    std::string gitDir;            // ending in "/"
    bool fromEnvironment = false;  // named by GIT_DIR or GIT_WORK_TREE, not found by its .git
    bool settingsRead = false;
    bool foldCase = false;
    std::vector<std::shared_ptr<const RuleFile>> shared;  // info/exclude, core.excludesFile
    bool indexRead = false;
    std::vector<std::string> tracked;
    size_t hashBytes = 20;  // of an object name in the index

    // The repository's common directory (shared by its linked work trees).
    std::string commonDir() const {
        const std::optional<std::string> text =
            readFile(AT_FDCWD, (gitDir + "commondir").c_str(), true);
        if (!text) return gitDir;
        std::string dir = text->substr(0, text->find_first_of("\r\n"));
        if (dir.empty()) return gitDir;
        if (dir[0] != '/') dir = gitDir + dir;
        return dir.back() == '/' ? dir : dir + "/";
    }

    // core.ignorecase and core.excludesFile (default: $XDG_CONFIG_HOME/git/ignore, else
    // ~/.config/git/ignore) as git reads them; then the rule files of info/exclude, which comes
    // first, and of core.excludesFile. The settings are read by libgit2 only when a file git
    // would read names them (or includes others): most never do.
    void readSettings() {
        if (settingsRead) return;
        settingsRead = true;
        const std::string common = commonDir();
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        const std::string xdgGit = xdg && *xdg     ? std::string(xdg) + "/git/"
                                   : home && *home ? std::string(home) + "/.config/git/"
                                                   : std::string();
        std::vector<std::string> configs = {common + "config", gitDir + "config.worktree"};
        if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
            configs.push_back(global);
        } else {
            if (!xdgGit.empty()) configs.push_back(xdgGit + "config");
            if (home && *home) configs.push_back(std::string(home) + "/.gitconfig");
        }
        if (const char* system = std::getenv("GIT_CONFIG_SYSTEM"))
            configs.push_back(system);
        else if (!std::getenv("GIT_CONFIG_NOSYSTEM"))
            configs.push_back("/etc/gitconfig");
        bool named = std::getenv("GIT_CONFIG_COUNT") != nullptr;
        for (const std::string& c : configs) {
            if (std::optional<std::string> text = readFile(AT_FDCWD, c.c_str(), true)) {
                for (char& ch : *text)
                    ch = static_cast<char>(lowerAscii(static_cast<unsigned char>(ch)));
                named = named || text->find("excludesfile") != std::string::npos ||
                        text->find("ignorecase") != std::string::npos ||
                        text->find("include") != std::string::npos;
                // The repository's own settings (the first) say which hash names objects.
                if (c == configs.front() && text->find("sha256") != std::string::npos)
                    hashBytes = 32;
            }
        }
        std::string excludesFile;
        const GitLibrary* git = named ? gitLibrary() : nullptr;
        git_repository* repo = nullptr;
        // A repository named by GIT_DIR is opened itself: its work tree holds no ".git".
        const std::string& open = fromEnvironment ? gitDir : root;
        if (git && git->git_repository_open_ext(&repo, open.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                                nullptr) == 0) {
            git_config* config = nullptr;
            if (git->git_repository_config_snapshot(&config, repo) == 0) {
                int fold = 0;
                if (git->git_config_get_bool(&fold, config, "core.ignorecase") == 0)
                    foldCase = fold != 0;
                git_buf value = GIT_BUF_INIT;
                if (git->git_config_get_path(&value, config, "core.excludesfile") == 0 && value.ptr)
                    excludesFile = value.ptr;
                git->git_buf_dispose(&value);
                git->git_config_free(config);
            }
            git->git_repository_free(repo);
        }
        if (excludesFile.empty() && !xdgGit.empty()) excludesFile = xdgGit + "ignore";
        for (const std::string& name : {common + "info/exclude", excludesFile}) {
            if (name.empty()) continue;
            if (std::optional<std::string> text = readFile(AT_FDCWD, name.c_str(), true))
                shared.push_back(std::make_shared<const RuleFile>(parseRules(*text, "")));
        }
    }

    // The paths of the index (versions 2 to 4), sorted; none when it cannot be read.
    const std::vector<std::string>& trackedPaths() {
        if (indexRead) return tracked;
        indexRead = true;
        const std::optional<std::string> data =
            readFile(AT_FDCWD, (gitDir + "index").c_str(), true);
        readSettings();
        if (data) tracked = indexPaths(*data, hashBytes);
        std::sort(tracked.begin(), tracked.end());
        tracked.erase(std::unique(tracked.begin(), tracked.end()), tracked.end());
        return tracked;
    }

    // Whether a name is ".git", as git compares it (without case with core.ignorecase).
    bool isGitName(std::string_view name) {
        if (name == ".git") return true;
        if (name.size() != 4 || !sameBytes(name, ".git", true)) return false;
        readSettings();
        return foldCase;
    }
};

}  // namespace detail

bool Directory::tracked(std::string_view name, bool isDir) const {
    const std::vector<std::string>& paths = tree_->trackedPaths();
    std::string key = path_;
    key += name;
    if (isDir) key += '/';
    const auto it = std::lower_bound(paths.begin(), paths.end(), key);
    if (it == paths.end()) return false;
    return isDir ? std::string_view(*it).substr(0, key.size()) == key : *it == key;
}

void Directory::compile() const {
    tree_->readSettings();
    compiled_ = true;
    // Every rule in the order they are tried (the nearest file first, the last rule of a file
    // first), but those that can match nothing here: the first that matches decides.
    auto add = [&](const RuleFile& file) {
        for (size_t i = file.rules.size(); i-- > 0;) {
            const Rule& r = file.rules[i];
            if (!r.anyLevel && !canMatchIn(r, file.base, path_, tree_->foldCase)) continue;
            forDirectories_.push_back({&r, &file});
            if (!r.dirOnly) forFiles_.push_back({&r, &file});
        }
    };
    size_t rules = 0;
    for (const RuleFile* file : chain_) rules += file->rules.size();
    for (const auto& file : tree_->shared) rules += file->rules.size();
    forDirectories_.reserve(rules);
    forFiles_.reserve(rules);
    for (const RuleFile* file : chain_) add(*file);
    for (const auto& file : tree_->shared) add(*file);
    for (const Active& a : forDirectories_) anyPath_ = anyPath_ || !a.rule->anyLevel;
}

Verdict Directory::verdict(std::string_view name, bool isDir) const {
    if (!compiled_) compile();
    // The entry's path, for the rules with "/" only.
    static thread_local std::string path;
    if (anyPath_) {
        path.assign(path_);
        path += name;
    }
    const bool fold = tree_->foldCase;
    for (const Active& a : isDir ? forDirectories_ : forFiles_) {
        const bool hit = a.rule->anyLevel ? matchName(*a.rule, name, fold)
                                          : matchPath(*a.rule, path, a.file->base, fold);
        if (hit) return a.rule->negative ? Verdict::Kept : Verdict::Ignored;
    }
    return Verdict::None;
}

bool Directory::ignored(std::string_view name, bool isDir) const {
    if (tree_->isGitName(name)) return true;
    if (!excluded_ && verdict(name, isDir) != Verdict::Ignored) return false;
    return !tracked(name, isDir);
}

namespace {

// A directory's canonical host path; empty when it cannot be resolved.
std::string realPathOf(const char* path) {
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return {};
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace

Filter::Filter() {
    // As git takes them: GIT_DIR names the repository and GIT_WORK_TREE its work tree, the
    // working directory when only GIT_DIR is set; with GIT_WORK_TREE alone the repository is
    // found from the working directory up. Relative names are taken from the working directory
    // the walk starts in.
    const char* dir = std::getenv("GIT_DIR");
    const char* work = std::getenv("GIT_WORK_TREE");
    const bool dirSet = dir != nullptr && *dir != '\0';
    const bool workSet = work != nullptr && *work != '\0';
    if (!dirSet && !workSet) return;
    named_ = true;
    std::string gitDir;
    if (dirSet) {
        gitDir = realPathOf(dir);
        if (!gitDir.empty()) gitDir += '/';
        if (::access((gitDir + "HEAD").c_str(), F_OK) != 0) gitDir.clear();
    } else {
        for (std::string up = realPathOf("."); !up.empty() && gitDir.empty();) {
            gitDir = gitDirectoryOf(up == "/" ? up : up + "/");
            if (up == "/") break;
            up.resize(std::max<size_t>(up.rfind('/'), 1));
        }
    }
    std::string root = realPathOf(workSet ? work : ".");
    // Not a repository, or no work tree: git refuses to list it, and nothing is left out.
    if (gitDir.empty() || root.empty()) return;
    if (root != "/") root += '/';
    auto tree = std::make_shared<detail::Tree>();
    tree->root = root;
    tree->gitDir = std::move(gitDir);
    tree->fromEnvironment = true;
    trees_[root] = tree;
    namedTree_ = std::move(tree);
}

Filter::~Filter() = default;

std::shared_ptr<detail::Tree> Filter::treeAt(const std::string& root) {
    auto [it, added] = trees_.try_emplace(root);
    if (!added) return it->second;
    std::string gitDir = gitDirectoryOf(root);
    if (gitDir.empty()) return nullptr;
    auto tree = std::make_shared<detail::Tree>();
    tree->root = root;
    tree->gitDir = std::move(gitDir);
    it->second = tree;
    return tree;
}

DirectoryPtr Filter::rootOf(const std::shared_ptr<detail::Tree>& tree, int rootFd) {
    auto d = std::make_shared<Directory>();
    d->tree_ = tree;
    if (std::optional<std::string> text = readFile(rootFd, ".gitignore", false)) {
        d->own_ = std::make_shared<const RuleFile>(parseRules(*text, ""));
        d->chain_.push_back(d->own_.get());
    }
    return d;
}

DirectoryPtr Filter::down(const std::shared_ptr<detail::Tree>& tree, int rootFd,
                          const std::vector<std::string>& names) {
    DirectoryPtr d = rootOf(tree, rootFd);
    int at = rootFd;
    for (size_t i = names.size(); d && i-- > 0;) {
        const int next = ::openat(at, names[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at != rootFd) ::close(at);
        if (next < 0) {
            at = rootFd;
            d = nullptr;
            break;
        }
        at = next;
        d = below(d, names[i], at);
    }
    if (at != rootFd) ::close(at);
    return d;
}

DirectoryPtr Filter::at(int dirFd, bool onlyRoot) {
    // Outside a work tree a directory costs one look for ".git".
    if (onlyRoot && !named_ && !hasGitEntry(dirFd)) return nullptr;
    struct stat st;
    if (::fstat(dirFd, &st) != 0) return nullptr;
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (auto it = found_.find(key); it != found_.end()) return it->second;
    DirectoryPtr result;
    const std::string host = hostPathOf(dirFd);
    if (named_) {
        // The one work tree the environment names, when the directory is in it.
        const std::string& root = namedTree_ ? namedTree_->root : std::string();
        const std::string self = host == "/" ? host : host + "/";
        if (!host.empty() && !root.empty() && self.compare(0, root.size(), root) == 0) {
            std::vector<std::string> names;  // from the directory up to the root
            for (std::string_view rest = std::string_view(self).substr(root.size());
                 !rest.empty();) {
                rest.remove_suffix(1);
                const size_t slash = rest.rfind('/');
                names.emplace_back(rest.substr(slash + 1));
                rest = slash == std::string_view::npos ? std::string_view()
                                                       : rest.substr(0, slash + 1);
            }
            const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                result = down(namedTree_, fd, names);
                ::close(fd);
            }
        }
        found_[key] = result;
        return result;
    }
    // The nearest directory at or above it that holds ".git" and opens as a work tree.
    if (!host.empty() && host[0] == '/') {
        std::vector<std::string> names;  // from the root found down to the directory
        std::string dir = host;
        for (;;) {
            const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0 && hasGitEntry(fd)) {
                const std::string root = dir == "/" ? dir : dir + "/";
                if (const std::shared_ptr<detail::Tree> tree = treeAt(root)) {
                    result = down(tree, fd, names);
                    ::close(fd);
                    break;
                }
            }
            if (fd >= 0) ::close(fd);
            if (dir == "/") break;
            const size_t slash = dir.rfind('/');
            names.push_back(dir.substr(slash + 1));
            dir.resize(slash == 0 ? 1 : slash);
        }
    }
    found_[key] = result;
    return result;
}

DirectoryPtr Filter::below(const DirectoryPtr& parent, std::string_view name, int dirFd) {
    if (!parent) return nullptr;
    struct stat st;
    const bool known = ::fstat(dirFd, &st) == 0;
    if (known) {
        if (auto it = found_.find({st.st_dev, st.st_ino}); it != found_.end()) return it->second;
    }
    DirectoryPtr result;
    if (hasGitEntry(dirFd) && !parent->ignored(name, true)) {
        // A repository of its own inside the work tree: walked with its own rules.
        if (const std::shared_ptr<detail::Tree> tree =
                treeAt(parent->tree_->root + parent->path_ + std::string(name) + "/"))
            result = rootOf(tree, dirFd);
    }
    if (!result) {
        auto d = std::make_shared<Directory>();
        d->tree_ = parent->tree_;
        d->parent_ = parent;
        d->path_ = parent->path_ + std::string(name) + "/";
        // An ignored directory is entered only for the files git tracks in it.
        d->excluded_ = parent->excluded_ || parent->tree_->isGitName(name) ||
                       parent->verdict(name, true) == Verdict::Ignored;
        if (!d->excluded_) {
            if (std::optional<std::string> text = readFile(dirFd, ".gitignore", false)) {
                d->own_ = std::make_shared<const RuleFile>(parseRules(*text, d->path_));
                d->chain_.push_back(d->own_.get());
            }
        }
        d->chain_.insert(d->chain_.end(), parent->chain_.begin(), parent->chain_.end());
        result = d;
    }
    if (known) found_[{st.st_dev, st.st_ino}] = result;
    return result;
}

std::shared_ptr<const DirectoryRules> WorkTreeRules::enter(
    const std::shared_ptr<const DirectoryRules>& parent, bool top, const dos::DirRef& dir,
    std::string_view below) {
    const int fd = dos::descriptorOf(dir);
    if (fd < 0) return nullptr;
    if (top) return filter_.at(fd);
    // Entered from a directory in no work tree: it may be the root of one.
    if (!parent) return filter_.at(fd, true);
    if (!below.empty() && below.back() == '/') below.remove_suffix(1);
    const std::string_view name = below.substr(below.rfind('/') + 1);
    return filter_.below(std::static_pointer_cast<const Directory>(parent), name, fd);
}

}  // namespace walk::ignore
