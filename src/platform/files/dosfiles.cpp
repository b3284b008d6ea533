// The DOS file calls on top of the paths and the index: a file opened or created by its DOS
// path, an entry opened in a directory held open.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"

namespace {

using namespace dos::detail;

// A name of one component on the current drive: no drive, no separator, not "." or "..".
bool isBareName(const char* name) {
    const std::string_view n(name);
    if (n.empty() || n == "." || n == ".." || (n.size() >= 2 && n[1] == ':' && isLetter(n[0])))
        return false;
    for (char c : n)
        if (isSep(c)) return false;
    return true;
}

// A link whose target does not exist.
bool isDanglingLink(int dirFd, const std::string& name) {
    struct stat st;
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           ::fstatat(dirFd, name.c_str(), &st, 0) != 0 && errno == ENOENT;
}

}  // namespace

namespace dos {

int openFile(const char* dosPath, int flags, mode_t mode) {
    // A bare name in C:'s current directory (every file of a search there) needs no parsing.
    if (!(flags & O_CREAT) && getdisk() == kDriveC && !isMounted(kDriveC) && isBareName(dosPath))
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

}  // namespace dos
