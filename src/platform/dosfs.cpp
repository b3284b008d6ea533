#include "platform/dosfs.h"

#include "platform/console.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr int kDriveC = 2;
constexpr int kLetters = 26;

// A drive mounted on a host directory keeps its own current directory as resolved host
// component names below its root.
struct Mount {
    std::string root;
    std::vector<std::string> cur;
};

// Drives mounted by tests; C: is the host root unless a test mounts it too.
std::array<std::optional<Mount>, kLetters> mounts;
// The current drive, 0 = A.
int currentDrive = kDriveC;

bool isSep(char c) {
    return c == '\\' || c == '/';
}

bool exists(int drive) {
    return drive == kDriveC || (drive >= 0 && drive < kLetters && mounts[drive]);
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

unsigned char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The entry of host directory dir that names `name`: the exact name when it exists, otherwise the
// first case-only variant in byte order; nullopt when there is none.
std::optional<std::string> lookup(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::lstat(join(dir, name).c_str(), &st) == 0) return name;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* e = ::readdir(d.get())) {
        std::string_view n(e->d_name);
        if (sameIgnoringCase(n, name) && (!best || n < *best)) best = std::string(n);
    }
    return best;
}

// A DOS path taken apart: its drive (resolved to a number) and its components.
struct DosPath {
    int drive;
    bool absolute;
    std::vector<std::string> parts;
};

DosPath parse(std::string_view p) {
    DosPath r{currentDrive, false, {}};
    if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) {
        r.drive = lower(p[0]) - 'a';
        p.remove_prefix(2);
    }
    r.absolute = !p.empty() && isSep(p[0]);
    size_t i = 0;
    while (i < p.size()) {
        size_t j = i;
        while (j < p.size() && !isSep(p[j])) ++j;
        if (j > i) r.parts.emplace_back(p.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

// A resolved location: the host path, and for a mounted drive the components below its root.
struct Resolved {
    std::string host;
    std::vector<std::string> below;  // mounted drives only
    bool found = true;               // false when some component did not exist
};

// Resolves path components against a host starting point. On C: a relative path is resolved
// against "." (so the working directory may be of any length and ".." is the host's own);
// elsewhere ".." pops a component and never leaves the drive's root.
Resolved resolve(const DosPath& p) {
    Resolved r;
    std::string root;
    bool mounted = p.drive >= 0 && p.drive < kLetters && mounts[p.drive].has_value();
    bool hostRelative = false;
    if (mounted) {
        root = mounts[p.drive]->root;
        if (!p.absolute) r.below = mounts[p.drive]->cur;
    } else if (p.absolute) {
        root = "/";
    } else {
        hostRelative = true;
    }
    auto hostOf = [&]() {
        if (hostRelative) return r.host.empty() ? std::string(".") : r.host;
        std::string h = root;
        for (const auto& c : r.below) h = join(h, c);
        return h;
    };
    // Fast path: when the path exists exactly as given, every component is its own exact match
    // (the walk restores its absolute starting directory after every file).
    if (!p.parts.empty() && std::none_of(p.parts.begin(), p.parts.end(), [](const std::string& c) {
            return c == "." || c == "..";
        })) {
        std::string exact = hostOf();
        if (hostRelative) exact.clear();
        for (const auto& c : p.parts) exact = join(exact, c);
        struct stat st;
        if (::lstat(exact.c_str(), &st) == 0) {
            if (!hostRelative) r.below.insert(r.below.end(), p.parts.begin(), p.parts.end());
            r.host = std::move(exact);
            return r;
        }
    }
    for (const std::string& c : p.parts) {
        if (c == ".") continue;
        if (c == "..") {
            if (hostRelative)
                r.host = join(r.host, "..");
            else if (!r.below.empty())
                r.below.pop_back();
            continue;
        }
        std::string name = c;
        if (r.found) {
            if (auto hit = lookup(hostOf(), c))
                name = *hit;
            else
                r.found = false;
        }
        if (hostRelative)
            r.host = join(r.host, name);
        else
            r.below.push_back(name);
    }
    r.host = hostOf();
    return r;
}

bool isDirectory(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Matches a name against a pattern with "*" and "?", ignoring ASCII case. "?" takes one
// character, as the screen shows it in one cell: a whole UTF-8 character, or one byte.
bool globMatch(std::string_view pat, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && pat[p] == '?') {
            ++p;
            n += static_cast<size_t>(dos::cellBytes(name.data() + n, name.size() - n));
        } else if (p < pat.size() && lower(pat[p]) == lower(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

bool nameMatches(std::string_view pat, std::string_view name) {
    if (globMatch(pat, name)) return true;
    // "NAME.*" also matches a name without any dot.
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return globMatch(pat.substr(0, pat.size() - 2), name);
    return false;
}

// Regular files and links to regular files.
bool isOrdinaryFile(int dirFd, const dirent* e) {
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The entry of the directory open as dirFd that names `name`, as lookup resolves it.
std::optional<std::string> lookupAt(int dirFd, const std::string& name) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(listFd), ::closedir);
    if (!d) {
        ::close(listFd);
        return std::nullopt;
    }
    std::optional<std::string> best;
    while (const dirent* e = ::readdir(d.get())) {
        std::string_view n(e->d_name);
        if (sameIgnoringCase(n, name) && (!best || n < *best)) best = std::string(n);
    }
    return best;
}

// Changes the process's directory through directory descriptors, one component at a time, so
// that no path passed to the host is longer than one name. Unchanged on failure.
int chdirByParts(const DosPath& p) {
    int fd = ::open(p.absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& c : p.parts) {
        if (fd < 0) return -1;
        if (c == ".") continue;
        const std::optional<std::string> name = c == ".." ? c : lookupAt(fd, c);
        const int next =
            name ? ::openat(fd, name->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return -1;
    const int r = ::fchdir(fd);
    ::close(fd);
    return r == 0 ? 0 : -1;
}

std::string cwd() {
    std::unique_ptr<char, void (*)(void*)> p(::getcwd(nullptr, 0), std::free);
    return p ? std::string(p.get()) : std::string();
}

}  // namespace

namespace dos {

int getdisk() {
    return currentDrive;
}

int setdisk(int drive) {
    if (exists(drive)) currentDrive = drive;
    return kLetters;
}

int getcurdir(int drive, std::string& dir) {
    const int d = drive == 0 ? currentDrive : drive - 1;
    if (!exists(d)) return -1;
    dir.clear();
    if (mounts[d]) {
        for (const auto& c : mounts[d]->cur) {
            if (!dir.empty()) dir += '\\';
            dir += c;
        }
        return 0;
    }
    std::string host = cwd();
    if (host.empty()) return -1;
    for (size_t i = 1; i < host.size(); ++i) dir += host[i] == '/' ? '\\' : host[i];
    return 0;
}

int chdir(const char* path) {
    DosPath p = parse(path);
    if (!exists(p.drive)) return -1;
    Resolved r = resolve(p);
    // The host refuses paths longer than its limit, but the working directory may be longer
    // (the walk restores it by its absolute path after every file): then one name at a time.
    if (!mounts[p.drive] && r.host.size() >= PATH_MAX) return chdirByParts(p);
    if (!r.found || !isDirectory(r.host)) return -1;
    if (mounts[p.drive]) {
        mounts[p.drive]->cur = std::move(r.below);
        return 0;
    }
    return ::chdir(r.host.c_str()) == 0 ? 0 : -1;
}

int fnsplit(const char* path, std::string* drive, std::string* dir, std::string* name,
            std::string* ext) {
    std::string_view p(path);
    std::string_view dv, dirv, namev, extv;
    if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) {
        dv = p.substr(0, 2);
        p.remove_prefix(2);
    }
    size_t lastSep = p.find_last_of("\\/");
    if (lastSep != std::string_view::npos) {
        dirv = p.substr(0, lastSep + 1);
        p.remove_prefix(lastSep + 1);
    }
    // Host names are not 8.3: name and extension are kept whole, split at the last dot.
    size_t dot = p.rfind('.');
    if (p == "." || p == ".." || dot == std::string_view::npos) {
        namev = p;
    } else {
        namev = p.substr(0, dot);
        extv = p.substr(dot);
    }
    if (drive) *drive = dv;
    if (dir) *dir = dirv;
    if (name) *name = namev;
    if (ext) *ext = extv;
    int flags = 0;
    if (p.find_first_of("*?") != std::string_view::npos) flags |= WILDCARDS;
    if (!extv.empty()) flags |= EXTENSION;
    if (!namev.empty()) flags |= FILENAME;
    if (!dirv.empty()) flags |= DIRECTORY;
    if (!dv.empty()) flags |= DRIVE;
    return flags;
}

int findfirst(const char* path, ffblk* blk, int /*attrib: ordinary files only*/) {
    blk->ff_name.clear();
    blk->matches.clear();
    blk->next = 0;
    std::string_view s(path);
    size_t cut = s.find_last_of("\\/");
    size_t start = (s.size() >= 2 && s[1] == ':' && isLetter(s[0])) ? 2 : 0;
    std::string dirPart(s.substr(0, cut == std::string_view::npos ? start : cut + 1));
    std::string pattern(s.substr(cut == std::string_view::npos ? start : cut + 1));
    if (pattern.empty()) return -1;

    DosPath p = parse(dirPart);
    if (!exists(p.drive)) return -1;
    Resolved r = resolve(p);
    if (!r.found) return -1;
    int fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return -1;
    }
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // A backslash in a host name would be read back as a directory separator, so the
        // name could only ever open some other file.
        if (std::strchr(e->d_name, '\\') != nullptr) continue;
        if (nameMatches(pattern, e->d_name) && isOrdinaryFile(fd, e))
            blk->matches.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(blk->matches.begin(), blk->matches.end());
    return findnext(blk);
}

int findnext(ffblk* blk) {
    if (blk->next >= blk->matches.size()) return -1;
    blk->ff_name = blk->matches[blk->next++];
    return 0;
}

std::string hostPath(const char* dosPath) {
    DosPath p = parse(dosPath);
    if (!exists(p.drive)) return std::string();
    return resolve(p).host;
}

}  // namespace dos

namespace dos::testing {

void mountDrive(int drive, const std::string& hostDir) {
    if (drive < 0 || drive >= kLetters) return;
    mounts[drive] = Mount{hostDir, {}};
}

void unmountAll() {
    for (auto& m : mounts) m.reset();
    currentDrive = kDriveC;
}

}  // namespace dos::testing
