// Drives, current directories and the one path resolver: every DOS path the program names is
// resolved here, one component at a time from a directory held open.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/files/dirsearch.h"
#include "platform/files/dosfs_internal.h"

namespace dos::detail {

Dir::~Dir() {
    ::close(fd);
}

}  // namespace dos::detail

namespace {

using namespace dos::detail;

// A drive mounted on a host directory: its root and its current directory, held open.
struct Mount {
    std::string root;
    DirPtr rootDir;  // null when the host directory could not be opened
    DirPtr cur;
};

// The DOS model of drives, which outlives every search: drives mounted by tests (C: is the host
// root unless a test mounts it too) and the current drive, 0 = A.
std::array<std::optional<Mount>, kLetters> mounts;
int currentDrive = kDriveC;
// C:'s current directory, held open; null until this module first needs it, while C:'s current
// directory is simply the process's working directory.
DirPtr cwdDir;
// The directory the process's working directory was last set to or found to be. C:'s current
// directory may run ahead of it within a search: the walk's change into a searched directory and
// back then costs no system call, and the process follows when a path relative to it is used.
DirPtr processDir;
// The host's root, opened once.
DirPtr hostRoot;

// Directory resolutions of the running search: from a starting directory, the components lead
// to a directory (null: they lead nowhere, with that errno). Cleared when a search starts; kept
// only once a search has started.
struct Resolution {
    DirPtr start;
    std::vector<std::string> parts;
    std::vector<std::string> taken;
    DirPtr result;
    int error;
};
std::vector<Resolution> resolutions;
bool searching = false;

// Opens a directory below a mount's root by its resolved components.
int openBelow(int rootFd, const std::vector<std::string>& below) {
    int fd = ::openat(rootFd, ".", kDirFlags);
    for (const std::string& c : below) {
        if (fd < 0) return -1;
        const int next = ::openat(fd, c.c_str(), kDirFlags);
        const int e = errno;
        ::close(fd);
        errno = e;
        fd = next;
    }
    return fd;
}

// Moves the process's working directory to C:'s current directory if that has run ahead.
void syncProcessDir() {
    if (cwdDir && cwdDir != processDir && ::fchdir(cwdDir->fd) == 0) processDir = cwdDir;
}

// Takes the working directory as C:'s current directory from now on.
void adoptWorkingDirectory() {
    const int fd = ::open(".", kDirFlags);
    if (fd < 0) return;
    cwdDir = std::make_shared<const Dir>(fd, std::vector<std::string>());
    processDir = cwdDir;
}

const DirPtr& hostRootDir() {
    if (!hostRoot) {
        const int fd = ::open("/", kDirFlags);
        if (fd >= 0) hostRoot = std::make_shared<const Dir>(fd, std::vector<std::string>());
    }
    return hostRoot;
}

// Walks the components from start (null: the working directory) one name at a time, so no path
// handed to the host is longer than one name. mountRoot is set on a mounted drive, where ".."
// never leaves the root; elsewhere ".." is the host's own. *taken receives, for each component
// but ".", the name it was found under (as given for ".." and for the one that was missing).
DirPtr walk(const DirPtr& start, const DirPtr* mountRoot, const std::vector<std::string>& parts,
            std::vector<std::string>* taken) {
    taken->clear();
    int fd = start ? start->fd : AT_FDCWD;
    std::vector<std::string> below = start ? start->below : std::vector<std::string>();
    int owned = -1;  // the descriptor opened last, closed when the walk moves on
    for (const std::string& c : parts) {
        if (c == ".") continue;
        int next;
        std::string actual = c;
        if (c == "..") {
            if (mountRoot) {
                taken->push_back(c);
                if (below.empty()) continue;
                below.pop_back();
                next = openBelow((*mountRoot)->fd, below);
            } else {
                next = ::openat(fd, "..", kDirFlags);
            }
        } else {
            next = openEntry(fd, c.c_str(), kDirFlags, &actual);
            if (mountRoot) below.push_back(actual);
        }
        const int e = errno;
        if (c != ".." || !mountRoot) taken->push_back(std::move(actual));
        if (owned >= 0) ::close(owned);
        if (next < 0) {
            errno = e;
            return nullptr;
        }
        owned = fd = next;
    }
    if (owned < 0) {
        if (start) return start;
        owned = ::openat(AT_FDCWD, ".", kDirFlags);
        if (owned < 0) return nullptr;
    }
    return std::make_shared<const Dir>(owned, std::move(below));
}

// Where a parsed path starts: its drive's root or current directory (null: the working
// directory, as the process has it).
DirPtr startOf(const dos::detail::DosPath& p) {
    if (isMounted(p.drive)) return p.absolute ? mounts[p.drive]->rootDir : mounts[p.drive]->cur;
    if (p.absolute) return hostRootDir();
    return cwdDir;
}

// Makes dir the current directory of drive. On C: the process's working directory follows at
// once when `follow` is set (the change can then fail), otherwise when next needed.
int makeCurrent(int drive, const DirPtr& dir, bool follow) {
    if (isMounted(drive)) {
        mounts[drive]->cur = dir;
        return 0;
    }
    if (follow && dir != processDir) {
        if (::fchdir(dir->fd) != 0) return -1;
        processDir = dir;
    }
    cwdDir = dir;
    return 0;
}

std::string cwd() {
    std::unique_ptr<char, void (*)(void*)> p(::getcwd(nullptr, 0), std::free);
    return p ? std::string(p.get()) : std::string();
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

namespace dos::detail {

bool exists(int drive) {
    return drive == kDriveC || isMounted(drive);
}

bool isMounted(int drive) {
    return drive >= 0 && drive < kLetters && mounts[drive].has_value();
}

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

DirPtr resolveDir(const DosPath& p, bool cached, bool* hit, std::vector<std::string>* taken) {
    if (hit) *hit = false;
    const DirPtr start = startOf(p);
    if ((isMounted(p.drive) || p.absolute) && !start) {
        errno = ENOENT;
        return nullptr;
    }
    cached = cached && searching && start;
    if (cached) {
        for (const Resolution& r : resolutions) {
            if (r.start == start && r.parts == p.parts) {
                if (hit) *hit = true;
                if (taken) *taken = r.taken;
                if (!r.result) errno = r.error;
                return r.result;
            }
        }
    }
    std::vector<std::string> names;
    DirPtr result =
        walk(start, isMounted(p.drive) ? &mounts[p.drive]->rootDir : nullptr, p.parts, &names);
    const int e = errno;
    if (taken) *taken = names;
    if (cached) resolutions.push_back({start, p.parts, std::move(names), result, e});
    errno = e;
    return result;
}

void startSearching(const DosPath& p) {
    resolutions.clear();
    searching = true;
    if (!isMounted(p.drive) && !p.absolute && !cwdDir) adoptWorkingDirectory();
}

int cwdFd() {
    return cwdDir ? cwdDir->fd : AT_FDCWD;
}

}  // namespace dos::detail

namespace dos {

int getdisk() {
    return currentDrive;
}

int setdisk(int drive) {
    if (exists(drive)) currentDrive = drive;
    return kLetters;
}

int chdir(const char* path) {
    const DosPath p = parse(path);
    if (!exists(p.drive)) return -1;
    bool hit;
    const DirPtr d = resolveDir(p, true, &hit);
    if (!d) return -1;
    // A change taken before in this search (into its directory, which it could read) needs no
    // system call; a new one moves the process at once, and fails where the host refuses.
    return makeCurrent(p.drive, d, !hit);
}

DirRef curdirRef(int drive) {
    const int d = drive == 0 ? currentDrive : drive - 1;
    if (!exists(d)) return DirRef{};
    if (mounts[d]) return DirRef{d, mounts[d]->cur};
    if (!cwdDir) adoptWorkingDirectory();
    return DirRef{d, cwdDir};
}

int chdirRef(const DirRef& ref) {
    if (!ref.dir || !exists(ref.drive)) return -1;
    return makeCurrent(ref.drive, ref.dir, false);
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

std::string hostPath(const char* dosPath) {
    DosPath p = parse(dosPath);
    if (!exists(p.drive)) return std::string();
    syncProcessDir();  // a relative host path is taken against the process's directory
    std::erase(p.parts, ".");
    std::string last;
    if (!p.parts.empty() && p.parts.back() != "..") {
        last = p.parts.back();
        p.parts.pop_back();
    }
    std::vector<std::string> names;
    const DirPtr dir = resolveDir(p, false, nullptr, &names);
    // Components past a missing one are kept as given.
    for (size_t i = names.size(); i < p.parts.size(); ++i) names.push_back(p.parts[i]);
    std::string host;
    if (isMounted(p.drive) || p.absolute) {
        std::vector<std::string> below;
        if (isMounted(p.drive) && !p.absolute && mounts[p.drive]->cur)
            below = mounts[p.drive]->cur->below;
        for (const std::string& n : names) {
            if (n != "..")
                below.push_back(n);
            else if (!below.empty())
                below.pop_back();
        }
        host = isMounted(p.drive) ? mounts[p.drive]->root : std::string("/");
        for (const std::string& c : below) host = join(host, c);
    } else {
        for (const std::string& n : names) host = join(host, n);
    }
    if (last.empty()) return host.empty() ? std::string(".") : host;
    // The last component as the directory holds it, or as given (a file to create there).
    if (dir && !existsNoFollow(dir->fd, last.c_str()))
        if (auto variant = findVariant(dir->fd, last)) last = *variant;
    return join(host, last);
}

}  // namespace dos

namespace dos::testing {

void mountDrive(int drive, const std::string& hostDir) {
    if (drive < 0 || drive >= kLetters) return;
    const int fd = ::open(hostDir.c_str(), kDirFlags);
    DirPtr root = fd >= 0 ? std::make_shared<const Dir>(fd, std::vector<std::string>()) : nullptr;
    mounts[drive] = Mount{hostDir, root, root};
    resolutions.clear();
}

void unmountAll() {
    forgetListings();
    for (auto& m : mounts) m.reset();
    currentDrive = kDriveC;
    cwdDir.reset();
    processDir.reset();
    resolutions.clear();
    searching = false;
}

int getcurdir(int drive, std::string& dir) {
    const int d = drive == 0 ? currentDrive : drive - 1;
    if (!exists(d)) return -1;
    dir.clear();
    if (mounts[d]) {
        if (!mounts[d]->cur) return -1;
        for (const auto& c : mounts[d]->cur->below) {
            if (!dir.empty()) dir += '\\';
            dir += c;
        }
        return 0;
    }
    syncProcessDir();
    std::string host = cwd();
    if (host.empty()) return -1;
    for (size_t i = 1; i < host.size(); ++i) dir += host[i] == '/' ? '\\' : host[i];
    return 0;
}

}  // namespace dos::testing
