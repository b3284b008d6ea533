#include "platform/files/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/text/celltext.h"

namespace dos::detail {

// A directory held open (O_PATH: names can be looked up in it and it can be made the working
// directory, which needs no read permission, as chdir does not).
struct Dir {
    int fd;
    std::vector<std::string> below;  // mounted drives: the resolved components below the root
    Dir(int f, std::vector<std::string> b) : fd(f), below(std::move(b)) {}
    ~Dir() { ::close(fd); }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
};

}  // namespace dos::detail

namespace {

using dos::detail::Dir;
using DirPtr = std::shared_ptr<const Dir>;

constexpr int kDriveC = 2;
constexpr int kLetters = 26;
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A drive mounted on a host directory: its root and its current directory, held open.
struct Mount {
    std::string root;
    DirPtr rootDir;  // null when the host directory could not be opened
    DirPtr cur;
};

// Drives mounted by tests; C: is the host root unless a test mounts it too.
std::array<std::optional<Mount>, kLetters> mounts;
// The current drive, 0 = A.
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
long dirReads = 0;
// Names in a search without wildcards are looked up, not matched against every entry (tests
// turn it off to hold the lookup against the plain search).
bool lookUpNames = true;

// Directory resolutions of the running search: from a starting directory, the components lead
// to a directory (null: they lead nowhere, with that errno). Cleared when a search starts.
struct Resolution {
    DirPtr start;
    std::vector<std::string> parts;
    std::vector<std::string> taken;  // the names the components were found under
    DirPtr result;
    int error;
};
std::vector<Resolution> resolutions;
// Set once a search has started: from then on changes of directory are remembered there.
bool searching = false;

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

std::optional<std::string> findVariant(int dirFd, const std::string& name);

// The entry of host directory dir that names `name`: the exact name when it exists, otherwise the
// first case-only variant in byte order; nullopt when there is none.
std::optional<std::string> lookup(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::lstat(join(dir, name).c_str(), &st) == 0) return name;
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), kDirFlags);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> variant = findVariant(fd, name);
    ::close(fd);
    return variant;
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
        if (!p.absolute && mounts[p.drive]->cur) r.below = mounts[p.drive]->cur->below;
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
    // Fast path: when the path exists exactly as given, every component is its own exact match.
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

// Matches a name against a pattern with "*" and "?", ignoring ASCII case. "?" takes one
// character, as the screen shows it in one cell: a whole UTF-8 character, or one byte.
bool globMatch(std::string_view pat, std::string_view name) {
    // Without "?" every pattern character takes one byte: a text after the last "*" can only
    // be the end of the name, which is looked at first ("*.TXT" needs nothing else).
    const size_t lastStar = pat.rfind('*');
    if (lastStar != std::string_view::npos && pat.find('?') == std::string_view::npos) {
        const std::string_view tail = pat.substr(lastStar + 1);
        if (name.size() < tail.size() ||
            !sameIgnoringCase(name.substr(name.size() - tail.size()), tail))
            return false;
        pat = pat.substr(0, lastStar + 1);
        name = name.substr(0, name.size() - tail.size());
        if (pat.find_first_not_of('*') == std::string_view::npos) return true;
    }
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && pat[p] == '?') {
            ++p;
            n += static_cast<size_t>(dos::characterBytes(name.data() + n, name.size() - n));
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
    if (name.find('.') != std::string_view::npos) return false;
    // "NAME.*" also matches a name without any dot, and "NAME." (dots at the end) such a name
    // as NAME does, as on DOS: the extension is then empty.
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*")
        return globMatch(pat.substr(0, pat.size() - 2), name);
    if (!pat.empty() && pat.back() == '.')
        return globMatch(pat.substr(0, pat.find_last_not_of('.') + 1), name);
    return false;
}

// A name to sort, with the first 16 bytes after the prefix that all the names share as two
// numbers that compare as those bytes do (a name that ends sooner is padded with zero bytes,
// which sort first, as no name holds one).
struct SortName {
    uint64_t head, next;
    std::string_view name;
};

uint64_t bigEndianBytes(std::string_view name, size_t from) {
    if (from + 8 <= name.size()) {
        uint64_t v;
        std::memcpy(&v, name.data() + from, 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
    }
    uint64_t v = 0;
    for (size_t i = from; i < from + 8; ++i)
        v = v << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return v;
}

// In byte order: most names are told apart by their numbers alone.
void sortNames(std::vector<SortName>& names) {
    if (names.empty()) return;
    size_t shared = names[0].name.size();
    for (const SortName& n : names) {
        const std::string_view first = names[0].name;
        size_t i = 0;
        while (i < shared && i < n.name.size() && n.name[i] == first[i]) ++i;
        shared = i;
    }
    for (SortName& n : names) {
        n.head = bigEndianBytes(n.name, shared);
        n.next = bigEndianBytes(n.name, shared + 8);
    }
    const size_t rest = shared + 16;
    std::sort(names.begin(), names.end(), [rest](const SortName& a, const SortName& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        return a.name.substr(std::min(rest, a.name.size())) <
               b.name.substr(std::min(rest, b.name.size()));
    });
}

// Regular files and links to regular files, by the type a directory read gave.
bool isOrdinaryFile(int dirFd, const char* name, unsigned char type) {
    if (type == DT_REG) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The entries of a directory as one read gave them, in byte order of their names ("." and ".."
// left out). The run reads each directory once, however many searches and lookups use it: a
// listing is kept by the directory's device and inode and read again only when the directory's
// times have changed since, or when it was read within the clock tick of its last change (a
// change later in that tick would leave the times as they were).
struct Listing {
    struct Entry {
        uint32_t at, length;  // in names
        unsigned char type;   // d_type
    };
    timespec mtime{}, ctime{};
    bool racy = false;
    std::string names;  // every name, each ended by a NUL
    std::vector<Entry> entries;
    // Names lower-cased (ASCII, as the search compares them) at the same places, and for each
    // lower-cased name its first entry; sameNext chains the entries of one lower-cased name in
    // order. Built when a name is first looked up.
    std::string lowered;
    std::unordered_map<std::string_view, uint32_t> byName;
    std::vector<uint32_t> sameNext;

    static constexpr uint32_t kNone = UINT32_MAX;
    std::string_view name(const Entry& e) const { return {names.data() + e.at, e.length}; }
    const char* cname(const Entry& e) const { return names.data() + e.at; }
    // The first entry whose name is `name` ignoring case, or kNone; then sameNext.
    uint32_t firstNamed(std::string_view name);
};

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return out;
}

uint32_t Listing::firstNamed(std::string_view wanted) {
    if (byName.empty() && !entries.empty()) {
        lowered = lowerAscii(names);
        sameNext.assign(entries.size(), kNone);
        byName.reserve(entries.size());
        for (uint32_t i = static_cast<uint32_t>(entries.size()); i-- > 0;) {
            const auto [it, added] = byName.try_emplace(
                std::string_view(lowered.data() + entries[i].at, entries[i].length), i);
            if (!added) {
                sameNext[i] = it->second;
                it->second = i;
            }
        }
    }
    const auto it = byName.find(lowerAscii(wanted));
    return it == byName.end() ? kNone : it->second;
}

struct DirKey {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const DirKey&) const = default;
};
std::map<DirKey, std::shared_ptr<Listing>> listings;

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// An entry of a directory as getdents64 gives it: its name, ended by a NUL, follows.
struct RawEntry {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// The listing of the directory dirFd (which may be AT_FDCWD), read now unless the one kept is
// still good; null when the directory cannot be read. *st (if given) receives its status. With
// readable, dirFd is open for reading at its start and is read itself; otherwise (a directory
// held by O_PATH) it is opened for reading once more.
std::shared_ptr<Listing> listingOf(int dirFd, struct stat* status = nullptr,
                                   bool readable = false) {
    struct stat st;
    if (::fstatat(dirFd, "", &st, AT_EMPTY_PATH) != 0) return nullptr;
    if (status) *status = st;
    std::shared_ptr<Listing>& kept = listings[DirKey{st.st_dev, st.st_ino}];
    if (kept && !kept->racy && sameTime(kept->mtime, st.st_mtim) &&
        sameTime(kept->ctime, st.st_ctim))
        return kept;
    timespec readAt{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &readAt);
    const int listFd = readable ? dirFd : ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return nullptr;
    ++dirReads;
    auto fresh = std::make_shared<Listing>();
    fresh->mtime = st.st_mtim;
    fresh->ctime = st.st_ctim;
    fresh->racy = st.st_mtim.tv_sec > readAt.tv_sec ||
                  (st.st_mtim.tv_sec == readAt.tv_sec && st.st_mtim.tv_nsec >= readAt.tv_nsec);
    // The names as read, one after another in one buffer, then put in order: a directory of many
    // files makes no allocation per name.
    std::string found;
    std::vector<Listing::Entry> read;
    static std::vector<char> buffer(256 * 1024);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, listFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end, or an error that ends the listing there
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const RawEntry*>(buffer.data() + at);
            at += e->reclen;
            const std::string_view name(buffer.data() + at - e->reclen + offsetof(RawEntry, name));
            if (name == "." || name == "..") continue;
            read.push_back(
                {static_cast<uint32_t>(found.size()), static_cast<uint32_t>(name.size()), e->type});
            found += name;
        }
    }
    if (!readable) ::close(listFd);
    std::vector<SortName> order;
    order.reserve(read.size());
    for (const Listing::Entry& e : read) order.push_back({0, 0, {found.data() + e.at, e.length}});
    sortNames(order);
    fresh->names.reserve(found.size() + read.size());
    fresh->entries.reserve(read.size());
    // The type of each name: sorting keeps only the views, which point into found in order.
    std::vector<unsigned char> typeAt(found.size() + 1);
    for (const Listing::Entry& e : read) typeAt[e.at] = e.type;
    for (const SortName& n : order) {
        const auto at = static_cast<uint32_t>(n.name.data() - found.data());
        fresh->entries.push_back({static_cast<uint32_t>(fresh->names.size()),
                                  static_cast<uint32_t>(n.name.size()), typeAt[at]});
        fresh->names += n.name;
        fresh->names += '\0';
    }
    kept = std::move(fresh);
    return kept;
}

// The first case-only variant of name, in byte order, among the entries of the directory
// dirFd (which may be AT_FDCWD); nullopt when there is none.
std::optional<std::string> findVariant(int dirFd, const std::string& name) {
    const std::shared_ptr<Listing> l = listingOf(dirFd);
    if (!l) return std::nullopt;
    const uint32_t i = l->firstNamed(name);
    if (i == Listing::kNone) return std::nullopt;
    return std::string(l->name(l->entries[i]));
}

bool existsNoFollow(int dirFd, const char* name) {
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the entry of dirFd that names `name`: the exact name when it exists, otherwise its first
// case-only variant. *actual (if given) is the name opened. Returns the descriptor, or -1 with
// errno.
int openEntry(int dirFd, const char* name, int flags, std::string* actual) {
    if (actual) *actual = name;
    const int fd = ::openat(dirFd, name, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // An exact name that exists (a link to nothing) is the one meant: no variant is looked for.
    if (existsNoFollow(dirFd, name)) {
        errno = ENOENT;
        return -1;
    }
    const std::optional<std::string> variant = findVariant(dirFd, name);
    if (!variant) {
        errno = ENOENT;
        return -1;
    }
    if (actual) *actual = *variant;
    return ::openat(dirFd, variant->c_str(), flags);
}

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

// A name of one component on the current drive: no drive, no separator, not "." or "..".
bool isBareName(const char* name) {
    const std::string_view n(name);
    if (n.empty() || n == "." || n == ".." || (n.size() >= 2 && n[1] == ':' && isLetter(n[0])))
        return false;
    for (char c : n)
        if (isSep(c)) return false;
    return true;
}

// C:'s current directory as a descriptor for the *at calls.
int cwdFd() {
    return cwdDir ? cwdDir->fd : AT_FDCWD;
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

// Walks the components from start (null: the working directory) one name at a time, so no path
// handed to the host is longer than one name. mountRoot is set on a mounted drive, where ".."
// never leaves the root; elsewhere ".." is the host's own. Null with errno when a component is
// missing or not a directory.
DirPtr walk(const DirPtr& start, const DirPtr* mountRoot, const std::vector<std::string>& parts,
            std::vector<std::string>* taken = nullptr) {
    if (taken) taken->clear();
    int fd = start ? start->fd : AT_FDCWD;
    std::vector<std::string> below = start ? start->below : std::vector<std::string>();
    int owned = -1;  // the descriptor opened last, closed when the walk moves on
    for (const std::string& c : parts) {
        if (c == ".") continue;
        int next;
        std::string actual = c;
        if (c == "..") {
            if (mountRoot) {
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
        if (taken) taken->push_back(std::move(actual));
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

bool isMounted(int drive) {
    return drive >= 0 && drive < kLetters && mounts[drive].has_value();
}

const DirPtr& hostRootDir() {
    if (!hostRoot) {
        const int fd = ::open("/", kDirFlags);
        if (fd >= 0) hostRoot = std::make_shared<const Dir>(fd, std::vector<std::string>());
    }
    return hostRoot;
}

// The directory a parsed path names, from its drive's root or current directory. With `cached`
// (the changes of directory of a running search) each path is walked once from each starting
// point; *hit (if given) tells whether the walk was taken before. *taken (if given) receives the
// names the components were found under.
DirPtr resolveDir(const DosPath& p, bool cached, bool* hit = nullptr,
                  std::vector<std::string>* taken = nullptr) {
    if (hit) *hit = false;
    const bool mounted = isMounted(p.drive);
    DirPtr start;
    if (mounted)
        start = p.absolute ? mounts[p.drive]->rootDir : mounts[p.drive]->cur;
    else if (p.absolute)
        start = hostRootDir();
    else
        start = cwdDir;  // null: the working directory, as the process has it
    if ((mounted || p.absolute) && !start) {
        errno = ENOENT;
        return nullptr;
    }
    if (cached && start) {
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
    DirPtr result = walk(start, mounted ? &mounts[p.drive]->rootDir : nullptr, p.parts, &names);
    const int e = errno;
    if (taken) *taken = names;
    if (cached && start) resolutions.push_back({start, p.parts, std::move(names), result, e});
    errno = e;
    return result;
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

// A link whose target does not exist.
bool isDanglingLink(int dirFd, const std::string& name) {
    struct stat st;
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           ::fstatat(dirFd, name.c_str(), &st, 0) != 0 && errno == ENOENT;
}

std::string cwd() {
    std::unique_ptr<char, void (*)(void*)> p(::getcwd(nullptr, 0), std::free);
    return p ? std::string(p.get()) : std::string();
}

// Components of a path with either separator, empty ones left out.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !isSep(path[j])) ++j;
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Pattern components against path components; "**" takes zero or more of them.
bool componentsMatch(const std::vector<std::string_view>& pat, size_t p,
                     const std::vector<std::string_view>& path, size_t n) {
    if (p == pat.size()) return n == path.size();
    if (pat[p] == "**") {
        for (size_t k = n; k <= path.size(); ++k)
            if (componentsMatch(pat, p + 1, path, k)) return true;
        return false;
    }
    return n < path.size() && nameMatches(pat[p], path[n]) &&
           componentsMatch(pat, p + 1, path, n + 1);
}

// Whether an entry is left out: its name, or its path below the search's start ("a/b/name").
bool isExcluded(const std::vector<std::string>& exclude, std::string_view name,
                std::string_view below) {
    for (const std::string& e : exclude) {
        if (e.find_first_of("\\/") == std::string::npos) {
            if (nameMatches(e, name)) return true;
        } else if (componentsMatch(components(e), 0, components(below), 0)) {
            return true;
        }
    }
    return false;
}

// A directory entry that is a directory itself, not a link to one.
bool isDirectoryEntry(int dirFd, const char* name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// A name the search hands out: no hidden name. A name holding a backslash is handed out too: a
// match is opened as the entry itself, never read back as a path.
bool isSearchable(std::string_view name) {
    return name[0] != '.';
}

// The matches of pattern among the entries of a directory, each ended by a NUL, in byte order;
// below is the directory's path below the search's start ("" or ending in "/").
std::string matchesIn(const DirPtr& dir, Listing& l, const std::string& pattern,
                      const std::vector<std::string>& exclude, const std::string& below) {
    std::string out;
    auto take = [&](const Listing::Entry& e) {
        const std::string_view name = l.name(e);
        if (!isSearchable(name) || !nameMatches(pattern, name)) return;
        if (!isOrdinaryFile(dir->fd, l.cname(e), e.type)) return;
        if (!exclude.empty() && isExcluded(exclude, name, below + std::string(name))) return;
        out += name;
        out += '\0';
    };
    if (lookUpNames && pattern.find_first_of("*?") == std::string::npos) {
        // Without a wildcard only names equal to the pattern but for case can match (and, the
        // pattern ending in dots, that name without them): looked up, not searched for.
        const std::string_view bare =
            std::string_view(pattern).substr(0, pattern.find_last_not_of('.') + 1);
        std::vector<uint32_t> hits;
        auto named = [&](std::string_view key) {
            for (uint32_t i = l.firstNamed(key); i != Listing::kNone; i = l.sameNext[i])
                hits.push_back(i);
        };
        named(pattern);
        if (!bare.empty() && bare.size() < pattern.size()) named(bare);
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
        for (const uint32_t i : hits) take(l.entries[i]);
    } else {
        for (const Listing::Entry& e : l.entries) take(e);
    }
    return out;
}

}  // namespace

namespace dos::detail {

// A search below a "**": the directories still to visit, the next at the back.
struct DeepSearch {
    struct Step {
        DirPtr dir;  // null: not opened yet, the directory `name` of parent
        DirPtr parent;
        std::string name;
        std::string where;  // ffblk::ff_where of its matches
        std::string below;  // its path below the search's start: "" or ending in "/"
        size_t component;   // the next of `rest` to take
    };
    int drive;
    std::vector<std::string> rest;  // the directory components from the first "**" on
    std::string pattern;
    std::vector<std::string> exclude;
    std::vector<Step> pending;
    std::set<std::tuple<dev_t, ino_t, size_t>> taken;  // a directory at a component
    std::set<std::pair<dev_t, ino_t>> searched;        // directories whose files were handed out
};

}  // namespace dos::detail

namespace {

using dos::detail::DeepSearch;

// A directory of the walk that could not be opened or read, kept for the caller to report.
void noteUnreadable(dos::ffblk* blk, const std::string& where, int error) {
    std::string shown = where.empty() ? std::string(".") : where;
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    blk->ff_unreadable.emplace_back(std::move(shown), error);
}

// Visits the pending directories until one has matches: true with them in blk.
bool nextDeepDirectory(dos::ffblk* blk) {
    DeepSearch& d = *blk->deep;
    while (!d.pending.empty()) {
        DeepSearch::Step s = std::move(d.pending.back());
        d.pending.pop_back();
        bool readable = false;
        if (!s.dir) {
            // Opened for reading, which its listing needs: no second open for it.
            const int fd = ::openat(s.parent->fd, s.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                // One that went away meanwhile is no longer there to count.
                if (errno != ENOENT) noteUnreadable(blk, s.where, errno);
                continue;
            }
            readable = true;
            std::vector<std::string> below = s.parent->below;
            if (isMounted(d.drive)) below.push_back(s.name);
            s.dir = std::make_shared<const Dir>(fd, std::move(below));
            s.parent.reset();
        }
        struct stat st;
        const std::shared_ptr<Listing> l = listingOf(s.dir->fd, &st, readable);
        if (!l) {
            noteUnreadable(blk, s.where, errno);
            continue;
        }
        if (!d.taken.insert({st.st_dev, st.st_ino, s.component}).second) continue;
        if (s.component == d.rest.size()) {
            if (!d.searched.insert({st.st_dev, st.st_ino}).second) continue;
            blk->matches = matchesIn(s.dir, *l, d.pattern, d.exclude, s.below);
            if (blk->matches.empty()) continue;
            blk->next = 0;
            blk->ff_dir = dos::DirRef{d.drive, s.dir};
            blk->ff_where = std::move(s.where);
            return true;
        }
        const std::string& c = d.rest[s.component];
        if (c == "**") {
            // Its subdirectories after the directory itself, in order: pushed last to first.
            for (size_t i = l->entries.size(); i-- > 0;) {
                const Listing::Entry& e = l->entries[i];
                const std::string_view name = l->name(e);
                if (name[0] == '.' || !isDirectoryEntry(s.dir->fd, l->cname(e), e.type)) continue;
                const std::string below = s.below + std::string(name);
                if (!d.exclude.empty() && isExcluded(d.exclude, name, below)) continue;
                d.pending.push_back({nullptr, s.dir, std::string(name),
                                     s.where + std::string(name) + "/", below + "/", s.component});
            }
            d.pending.push_back({s.dir, nullptr, {}, s.where, s.below, s.component + 1});
        } else if (c == ".") {
            d.pending.push_back({s.dir, nullptr, {}, s.where, s.below, s.component + 1});
        } else {
            // A directory the pattern names, found as chdir finds it.
            std::string actual;
            const int fd = openEntry(s.dir->fd, c.c_str(), kDirFlags, &actual);
            if (fd < 0) continue;
            std::vector<std::string> below = s.dir->below;
            if (isMounted(d.drive)) below.push_back(actual);
            DirPtr next = std::make_shared<const Dir>(fd, std::move(below));
            const std::string path = s.below + actual;
            if (c != ".." && !d.exclude.empty() && isExcluded(d.exclude, actual, path)) continue;
            d.pending.push_back({std::move(next),
                                 nullptr,
                                 {},
                                 s.where + actual + "/",
                                 path + "/",
                                 s.component + 1});
        }
    }
    return false;
}

// How a directory reached by the components `taken` is shown before its matches' names.
std::string shownDirectory(const DosPath& p, const std::vector<std::string>& taken) {
    std::string where;
    if (isMounted(p.drive) || p.drive != kDriveC) where = std::string(1, char('A' + p.drive)) + ":";
    if (p.absolute) where += '/';
    for (const std::string& t : taken) where += t + "/";
    return where;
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

int chdir(const char* path) {
    const DosPath p = parse(path);
    if (!exists(p.drive)) return -1;
    bool hit;
    const DirPtr d = resolveDir(p, searching, &hit);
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

int openFile(const char* dosPath, int flags, mode_t mode) {
    // A bare name in C:'s current directory (every file of a search there) needs no parsing.
    if (!(flags & O_CREAT) && currentDrive == kDriveC && !isMounted(kDriveC) && isBareName(dosPath))
        return openEntry(cwdFd(), dosPath, flags, nullptr);
    DosPath p = parse(dosPath);
    if (!exists(p.drive)) {
        errno = ENOENT;
        return -1;
    }
    std::string last = ".";
    if (!p.parts.empty() && p.parts.back() != "." && p.parts.back() != "..") {
        last = p.parts.back();
        p.parts.pop_back();
    }
    int dirFd = cwdFd();
    DirPtr dir;
    if (isMounted(p.drive) || p.absolute || !p.parts.empty()) {
        dir = resolveDir(p, false);
        if (!dir) return -1;
        dirFd = dir->fd;
    }
    if (!(flags & O_CREAT)) return openEntry(dirFd, last.c_str(), flags, nullptr);
    // Creating: an existing case variant is opened rather than a second file made beside it.
    std::string target = last;
    if (!existsNoFollow(dirFd, last.c_str()))
        if (auto variant = findVariant(dirFd, last)) target = *variant;
    int fd = ::openat(dirFd, target.c_str(), flags, mode);
    // O_EXCL refuses every link; a link to nothing is a missing file, created through the link.
    // (Without O_EXCL: a file made there since the test is opened, but never truncated.)
    if (fd < 0 && errno == EEXIST && (flags & O_EXCL) && !(flags & O_TRUNC) &&
        isDanglingLink(dirFd, target))
        fd = ::openat(dirFd, target.c_str(), flags & ~O_EXCL, mode);
    return fd;
}

int openEntryIn(const DirRef& dir, const char* name, int flags) {
    if (!dir.dir) {
        errno = ENOENT;
        return -1;
    }
    return ::openat(dir.dir->fd, name, flags);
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

int findfirst(const char* path, ffblk* blk, int /*attrib: ordinary files only*/,
              const std::vector<std::string>& exclude) {
    blk->ff_name.clear();
    blk->ff_dir = DirRef{};
    blk->ff_where.clear();
    blk->ff_deep = false;
    blk->matches.clear();
    blk->next = 0;
    blk->deep.reset();
    std::string_view s(path);
    size_t cut = s.find_last_of("\\/");
    size_t start = (s.size() >= 2 && s[1] == ':' && isLetter(s[0])) ? 2 : 0;
    std::string dirPart(s.substr(0, cut == std::string_view::npos ? start : cut + 1));
    std::string pattern(s.substr(cut == std::string_view::npos ? start : cut + 1));
    if (pattern.empty()) return -1;

    DosPath p = parse(dirPart);
    if (!exists(p.drive)) return -1;
    // "**" at the end: every file at any depth.
    std::vector<std::string> rest;
    if (pattern == "**") {
        rest.push_back(pattern);
        pattern = "*.*";
    }
    const auto deep = std::find(p.parts.begin(), p.parts.end(), "**");
    rest.insert(rest.begin(), deep, p.parts.end());
    p.parts.erase(deep, p.parts.end());
    // A new search: its directory is resolved afresh, and the walk's changes into it reuse this.
    resolutions.clear();
    searching = true;
    if (!isMounted(p.drive) && !p.absolute && !cwdDir) adoptWorkingDirectory();
    std::vector<std::string> taken;
    const DirPtr dir = resolveDir(p, true, nullptr, &taken);
    if (!dir) return -1;
    if (rest.empty()) {
        const std::shared_ptr<Listing> l = listingOf(dir->fd);
        if (!l) {
            noteUnreadable(blk, shownDirectory(p, taken), errno);
            return -1;
        }
        blk->matches = matchesIn(dir, *l, pattern, exclude, "");
        blk->ff_dir = DirRef{p.drive, dir};
        blk->ff_where = shownDirectory(p, taken);
        return findnext(blk);
    }
    // "**" after "**" adds nothing.
    rest.erase(std::unique(rest.begin(), rest.end(),
                           [](const std::string& a, const std::string& b) {
                               return a == "**" && b == "**";
                           }),
               rest.end());
    blk->ff_deep = true;
    blk->deep = std::make_shared<DeepSearch>();
    DeepSearch& d = *blk->deep;
    d.drive = p.drive;
    d.rest = std::move(rest);
    d.pattern = std::move(pattern);
    d.exclude = exclude;
    d.pending.push_back({dir, nullptr, {}, shownDirectory(p, taken), "", 0});
    return findnext(blk);
}

int findnext(ffblk* blk) {
    if (blk->next >= blk->matches.size() && !(blk->deep && nextDeepDirectory(blk))) return -1;
    const char* const name = blk->matches.data() + blk->next;
    const size_t length = std::strlen(name);
    blk->ff_name.assign(name, length);
    blk->next += length + 1;
    return 0;
}

std::string noMatchMessage(const std::string& pattern) {
    // A directory (ending in a separator) or a bare drive is searched as *.*: with wildcards.
    const bool searchedWithWildcards =
        pattern.find_first_of("*?") != std::string::npos ||
        (!pattern.empty() && (pattern.back() == '\\' || pattern.back() == '/')) ||
        (pattern.size() == 2 && pattern[1] == ':');
    if (!searchedWithWildcards) {
        std::error_code ec;
        const std::string host = hostPath(pattern.c_str());
        if (host.empty() || !std::filesystem::exists(host, ec))
            return pattern + ": " + std::strerror(ENOENT);
        if (std::filesystem::is_directory(host, ec)) return pattern + ": " + std::strerror(EISDIR);
        if (!std::filesystem::is_regular_file(host, ec)) return pattern + ": not a regular file";
    }
    return "no files match '" + pattern + "'";
}

std::string hostPath(const char* dosPath) {
    DosPath p = parse(dosPath);
    if (!exists(p.drive)) return std::string();
    syncProcessDir();  // a relative host path is taken against the process's directory
    return resolve(p).host;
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
    listings.clear();
    for (auto& m : mounts) m.reset();
    currentDrive = kDriveC;
    cwdDir.reset();
    processDir.reset();
    resolutions.clear();
    searching = false;
}

long directoryReads() {
    return dirReads;
}

void lookUpPlainNames(bool on) {
    lookUpNames = on;
}

}  // namespace dos::testing
