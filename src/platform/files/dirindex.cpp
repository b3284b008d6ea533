// The directory index: each directory's entries read once per run with getdents64, put in byte
// order, and looked up by their case-folded names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/files/dirsearch.h"
#include "platform/files/dosfs_internal.h"
#include "platform/text/casefold.h"

namespace {

using namespace dos::detail;
using dos::Listing;

// Complete reads of a directory's entries so far (tests: directoryReads).
long dirReads = 0;

struct DirKey {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const DirKey&) const = default;
};
// Every listing read in this run, by its directory.
std::map<DirKey, std::shared_ptr<Listing>> listings;

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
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

// An entry of a directory as getdents64 gives it: its name, ended by a NUL, follows.
struct RawEntry {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// The listing of the directory dirFd (which may be AT_FDCWD), read now unless the one kept is
// still good; null when the directory cannot be read. With readable, dirFd is open for reading
// at its start and is read itself; otherwise (a directory held by O_PATH) it is opened for
// reading once more.
std::shared_ptr<Listing> listingAt(int dirFd, bool readable) {
    struct stat st;
    if (::fstatat(dirFd, "", &st, AT_EMPTY_PATH) != 0) return nullptr;
    std::shared_ptr<Listing>& kept = listings[DirKey{st.st_dev, st.st_ino}];
    if (kept && !kept->racy && sameTime(kept->mtime, st.st_mtim) &&
        sameTime(kept->ctime, st.st_ctim))
        return kept;
    timespec readAt{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &readAt);
    const int listFd = readable ? dirFd : ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return nullptr;
    if (readable) ::lseek(listFd, 0, SEEK_SET);  // a listing read again starts from the top
    ++dirReads;
    auto fresh = std::make_shared<Listing>();
    fresh->mtime = st.st_mtim;
    fresh->ctime = st.st_ctim;
    fresh->dev = st.st_dev;
    fresh->ino = st.st_ino;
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
            read.push_back({static_cast<uint32_t>(found.size()), static_cast<uint32_t>(name.size()),
                            e->type, static_cast<ino_t>(e->ino)});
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
    // The type and inode of each name: sorting keeps only the views, which point into found.
    std::vector<uint32_t> readAtOffset(found.size() + 1);
    for (uint32_t k = 0; k < read.size(); ++k) readAtOffset[read[k].at] = k;
    for (const SortName& n : order) {
        const Listing::Entry& r = read[readAtOffset[n.name.data() - found.data()]];
        fresh->entries.push_back({static_cast<uint32_t>(fresh->names.size()),
                                  static_cast<uint32_t>(n.name.size()), r.type, r.ino});
        fresh->names += n.name;
        fresh->names += '\0';
    }
    kept = std::move(fresh);
    return kept;
}

}  // namespace

namespace dos {

uint32_t Listing::firstNamed(std::string_view wanted) {
    if (byName.empty() && !entries.empty()) {
        // Every name folded into one buffer first, so that the views into it stay put.
        std::vector<std::pair<uint32_t, uint32_t>> at(entries.size());
        folded.clear();
        folded.reserve(names.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string_view n = name(entries[i]);
            at[i].first = static_cast<uint32_t>(folded.size());
            appendFolded(folded, n);
            at[i].second = static_cast<uint32_t>(folded.size()) - at[i].first;
        }
        sameNext.assign(entries.size(), kNone);
        byName.reserve(entries.size());
        for (uint32_t i = static_cast<uint32_t>(entries.size()); i-- > 0;) {
            const auto [it, added] =
                byName.try_emplace(std::string_view(folded.data() + at[i].first, at[i].second), i);
            if (!added) {
                sameNext[i] = it->second;
                it->second = i;
            }
        }
    }
    const auto it = byName.find(foldCase(wanted));
    return it == byName.end() ? kNone : it->second;
}

std::shared_ptr<Listing> listingOf(const DirRef& dir) {
    if (!dir.dir) {
        errno = ENOENT;
        return nullptr;
    }
    return listingAt(dir.dir->fd, dir.dir->readable);
}

bool isOrdinaryFile(const DirRef& dir, const Listing& l, const Listing::Entry& e) {
    if (e.type == DT_REG) return true;
    if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(dir.dir->fd, l.cname(e), &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool isSubdirectory(const DirRef& dir, const Listing& l, const Listing::Entry& e) {
    if (e.type == DT_DIR) return true;
    if (e.type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(dir.dir->fd, l.cname(e), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace dos

namespace dos::detail {

std::optional<std::string> findVariant(int dirFd, std::string_view name) {
    const std::shared_ptr<Listing> l = listingAt(dirFd, false);
    if (!l) return std::nullopt;
    const uint32_t i = l->firstNamed(name);
    if (i == Listing::kNone) return std::nullopt;
    return std::string(l->name(l->entries[i]));
}

bool existsNoFollow(int dirFd, const char* name) {
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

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

void forgetListings() {
    listings.clear();
}

}  // namespace dos::detail

namespace dos::testing {

long directoryReads() {
    return dirReads;
}

}  // namespace dos::testing
