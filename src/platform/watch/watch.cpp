#include "platform/watch/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dos {

namespace {

// An editor that saves by writing a new file and renaming it over the old one shows as a move
// into the directory; one that writes in place as a close after writing.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

DirectoryWatch::DirectoryWatch() {
    const char* mode = std::getenv("WORDMILL_WATCH");
    if (mode != nullptr && std::strcmp(mode, "poll") == 0) {
        why_ = "WORDMILL_WATCH=poll";
        return;
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) why_ = std::string("inotify: ") + std::strerror(errno);
}

DirectoryWatch::~DirectoryWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void DirectoryWatch::fallBack(const std::string& why) {
    ::close(fd_);
    fd_ = -1;
    why_ = why;
    watches_.clear();
}

bool DirectoryWatch::watch(const std::vector<std::string>& directories) {
    if (fd_ < 0) return false;
    std::vector<std::string> wanted = directories;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // Watches no longer wanted go; the kernel drops those of deleted directories itself.
    std::vector<std::pair<std::string, int>> kept;
    for (const auto& [dir, wd] : watches_) {
        if (std::binary_search(wanted.begin(), wanted.end(), dir))
            kept.emplace_back(dir, wd);
        else
            inotify_rm_watch(fd_, wd);
    }
    watches_ = std::move(kept);
    bool added = false;
    for (const std::string& dir : wanted) {
        if (std::any_of(watches_.begin(), watches_.end(),
                        [&](const auto& w) { return w.first == dir; }))
            continue;
        const int wd = dir.empty() ? -1 : inotify_add_watch(fd_, dir.c_str(), kEvents);
        if (wd >= 0) {
            watches_.emplace_back(dir, wd);
            added = true;
        } else if (dir.empty() || errno == ENAMETOOLONG) {
            fallBack("a folder's path is too long to watch");
            return false;
        } else if (errno == ENOSPC || errno == ENOMEM) {
            fallBack("the inotify watch limit is reached");
            return false;
        }
        // A directory gone or unreadable meanwhile is seen again at the next check.
    }
    return added;
}

bool DirectoryWatch::drain() {
    if (fd_ < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (!(e->mask & IN_IGNORED)) changed = true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return changed;
}

}  // namespace dos
