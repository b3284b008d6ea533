// The directories a search starts from and enters, and the matching files of one directory.
#include "platform/files/dirsearch.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/dosfs_internal.h"

namespace {

using namespace dos::detail;

// Names in a search without wildcards are looked up, not matched against every entry (tests
// turn it off to hold the lookup against the plain search).
bool lookUpNames = true;

}  // namespace

namespace dos {

std::string matchingFiles(const DirRef& dir, Listing& l, std::string_view pattern,
                          const std::function<bool(const Listing::Entry&)>& keep) {
    std::string out, exact;
    const bool plain = pattern.find_first_of("*?") == std::string_view::npos;
    const std::string_view bare = pattern.substr(0, pattern.find_last_not_of('.') + 1);
    auto take = [&](const Listing::Entry& e) {
        const std::string_view name = l.name(e);
        if (name[0] == '.' || !nameMatches(pattern, name)) return;
        if (!isOrdinaryFile(dir, l, e)) return;
        if (keep && !keep(e)) return;
        out += name;
        out += '\0';
        if (plain && (name == pattern || name == bare)) {
            exact += name;
            exact += '\0';
        }
    };
    if (lookUpNames && plain) {
        // Without a wildcard only names equal to the pattern but for case can match (and, the
        // pattern ending in dots, that name without them): looked up, not searched for.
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
    // A name typed without wildcards is that file where it is there, not its twins that differ
    // from it only in case.
    return exact.empty() ? out : exact;
}

DirRef beginSearch(std::string_view dirPart, std::string* shown) {
    shown->clear();
    const DosPath p = parse(dirPart);
    if (!exists(p.drive)) return DirRef{};
    startSearching(p);
    std::vector<std::string> taken;
    const DirPtr dir = resolveDir(p, true, nullptr, &taken);
    if (!dir) return DirRef{};
    if (isMounted(p.drive) || p.drive != kDriveC)
        *shown = std::string(1, char('A' + p.drive)) + ":";
    if (p.absolute) *shown += '/';
    for (const std::string& t : taken) *shown += t + "/";
    return DirRef{p.drive, dir};
}

DirRef openSubdirectory(const DirRef& parent, std::string_view name) {
    const std::string n(name);
    // Opened for reading, which its listing needs: no second open for it.
    const int fd =
        ::openat(parent.dir->fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return DirRef{};
    std::vector<std::string> below = parent.dir->below;
    if (isMounted(parent.drive)) below.push_back(n);
    return DirRef{parent.drive, std::make_shared<const Dir>(fd, std::move(below), true)};
}

DirRef enterNamed(const DirRef& parent, const std::string& name, std::string* actual) {
    const int fd = openEntry(parent.dir->fd, name.c_str(), kDirFlags, actual);
    if (fd < 0) return DirRef{};
    std::vector<std::string> below = parent.dir->below;
    if (isMounted(parent.drive)) below.push_back(*actual);
    return DirRef{parent.drive, std::make_shared<const Dir>(fd, std::move(below))};
}

int descriptorOf(const DirRef& dir) {
    return dir.dir ? dir.dir->fd : -1;
}

}  // namespace dos

namespace dos::testing {

void lookUpPlainNames(bool on) {
    lookUpNames = on;
}

}  // namespace dos::testing
