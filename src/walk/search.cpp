#include "walk/search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/dirsearch.h"
#include "walk/exclude.h"

namespace walk {

namespace {

bool isSep(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

SearchedParts splitSearched(std::string_view s) {
    const bool letter =
        !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    const size_t drive = s.size() >= 2 && s[1] == ':' && letter ? 2 : 0;
    const size_t cut = s.find_last_of("\\/");
    const size_t nameAt = cut == std::string_view::npos ? drive : cut + 1;
    return {s.substr(0, nameAt), s.substr(nameAt), drive};
}

std::vector<std::string_view> directoryComponents(std::string_view dirPart, size_t drive) {
    std::vector<std::string_view> out;
    for (size_t i = drive; i < dirPart.size();) {
        size_t j = i;
        while (j < dirPart.size() && !isSep(dirPart[j])) ++j;
        if (j > i) out.push_back(dirPart.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

Search::Search(const std::string& searched, const Settings& settings, Exclusions& exclusions)
    : settings_(settings), exclusions_(exclusions) {
    const SearchedParts parts = splitSearched(searched);
    pattern_ = parts.name;
    if (pattern_.empty()) return;
    // The directory part up to its first "**" is where the search starts; from there on its
    // components are taken one by one.
    const std::string_view dirPart = parts.dirPart;
    size_t startLength = dirPart.size();
    for (const std::string_view c : directoryComponents(dirPart, parts.drive)) {
        if (c == "**" && startLength == dirPart.size())
            startLength = static_cast<size_t>(c.data() - dirPart.data());
        if (startLength < dirPart.size()) rest_.emplace_back(c);
    }
    // "**" at the end: every file at any depth.
    if (pattern_ == "**") {
        rest_.push_back(pattern_);
        pattern_ = "*.*";
    }
    // "**" after "**" adds nothing.
    rest_.erase(std::unique(rest_.begin(), rest_.end(),
                            [](const std::string& a, const std::string& b) {
                                return a == "**" && b == "**";
                            }),
                rest_.end());
    deep_ = !rest_.empty();
    std::string where;
    dos::DirRef start = dos::beginSearch(dirPart.substr(0, startLength), &where);
    if (!start.dir) return;
    pending_.push_back({std::move(start), {}, {}, std::move(where), "", 0, true, nullptr, nullptr});
}

bool Search::next(Visitor& visitor) {
    if (next_ >= matches_.size() && !nextDirectory(visitor)) return false;
    const char* const name = matches_.data() + next_;
    const size_t length = std::strlen(name);
    name_.assign(name, length);
    next_ += length + 1;
    return true;
}

Match Search::current() const {
    return Match{name_, dir_, where_, deep_, std::string_view(matches_).substr(next_)};
}

namespace {

// A directory of the walk that could not be opened or read, as the visitor is told of it.
void tellUnreadable(Visitor& visitor, const std::string& where, int error) {
    std::string shown = where.empty() ? std::string(".") : where;
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    visitor.unreadable(shown, error);
}

}  // namespace

std::string Search::filesIn(const Step& s, dos::Listing& l) {
    // A name given without wildcards is taken whatever the rules say.
    const DirectoryRules* rules =
        pattern_.find_first_of("*?") != std::string::npos ? s.rules.get() : nullptr;
    if (exclusions_.empty() && settings_.leaveOut.empty() && !rules)
        return dos::matchingFiles(s.dir, l, pattern_);
    const int fd = dos::descriptorOf(s.dir);
    return dos::matchingFiles(s.dir, l, pattern_, [&](const dos::Listing::Entry& e) {
        const std::string_view name = l.name(e);
        if (!exclusions_.empty() &&
            exclusions_.leaveOut(name, s.below + std::string(name), s.where + std::string(name)))
            return false;
        if (rules && rules->leavesOut(name, false)) {
            ++ignored_;
            return false;
        }
        if (!settings_.leaveOut.empty()) {
            struct stat st;
            if (::fstatat(fd, l.cname(e), &st, 0) == 0)
                for (const FileId& id : settings_.leaveOut)
                    if (st.st_dev == id.dev && st.st_ino == id.ino) return false;
        }
        return true;
    });
}

// The file of exactly the pattern's name in a directory that cannot be listed: true with it as
// the directory's one match; false with errno (ENOENT when it is not there).
bool Search::exactFile(Step& s) {
    struct stat st;
    if (pattern_[0] == '.') {  // never a hidden name, as in a listing
        errno = ENOENT;
        return false;
    }
    if (::fstatat(dos::descriptorOf(s.dir), pattern_.c_str(), &st, 0) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOENT;
        return false;
    }
    for (const FileId& id : settings_.leaveOut)
        if (st.st_dev == id.dev && st.st_ino == id.ino) {
            errno = ENOENT;
            return false;
        }
    if (!exclusions_.empty() &&
        exclusions_.leaveOut(pattern_, s.below + pattern_, s.where + pattern_)) {
        errno = ENOENT;
        return false;
    }
    matches_ = pattern_;
    matches_ += '\0';
    next_ = 0;
    dir_ = std::move(s.dir);
    where_ = std::move(s.where);
    return true;
}

// Visits the pending directories until one has matches: true with them.
bool Search::nextDirectory(Visitor& visitor) {
    while (!pending_.empty()) {
        Step s = std::move(pending_.back());
        pending_.pop_back();
        if (!s.dir.dir) {
            s.dir = dos::openSubdirectory(s.parent, s.name);
            if (!s.dir.dir) {
                // One that went away meanwhile is no longer there to count.
                if (errno != ENOENT) tellUnreadable(visitor, s.where, errno);
                continue;
            }
            s.parent = {};
        }
        const std::shared_ptr<dos::Listing> l = dos::listingOf(s.dir);
        if (!l) {
            const int error = errno;
            // A name without wildcards needs no listing where the directory can be entered.
            if (s.component == rest_.size() && pattern_.find_first_of("*?") == std::string::npos) {
                if (exactFile(s)) return true;
                if (errno == ENOENT) continue;
            }
            tellUnreadable(visitor, s.where, error);
            continue;
        }
        if (!taken_.insert({l->dev, l->ino, s.component}).second) continue;
        // A name without wildcards in its own directory is taken whatever the rules say: they
        // are not looked for there.
        const bool plainHere =
            s.component == rest_.size() && pattern_.find_first_of("*?") == std::string::npos;
        if (settings_.rules && !s.rulesKnown && !plainHere) {
            s.rules = settings_.rules->enter(s.parentRules, s.top, s.dir, s.below);
            s.rulesKnown = true;
        }
        if (s.component == rest_.size()) {
            matches_ = filesIn(s, *l);
            if (matches_.empty()) continue;
            next_ = 0;
            dir_ = std::move(s.dir);
            where_ = std::move(s.where);
            return true;
        }
        const std::string& c = rest_[s.component];
        if (c == "**") {
            // Its subdirectories after the directory itself, in order: pushed last to first.
            for (size_t i = l->entries.size(); i-- > 0;) {
                const dos::Listing::Entry& e = l->entries[i];
                const std::string_view name = l->name(e);
                if (name[0] == '.' || !dos::isSubdirectory(s.dir, *l, e)) continue;
                const std::string below = s.below + std::string(name);
                if (!exclusions_.empty() &&
                    exclusions_.leaveOut(name, below, s.where + std::string(name)))
                    continue;
                if (s.rules && s.rules->leavesOut(name, true)) continue;
                pending_.push_back({{},
                                    s.dir,
                                    std::string(name),
                                    s.where + std::string(name) + "/",
                                    below + "/",
                                    s.component,
                                    false,
                                    s.rules,
                                    nullptr});
            }
            s.component += 1;
            pending_.push_back(std::move(s));
        } else if (c == ".") {
            s.component += 1;
            pending_.push_back(std::move(s));
        } else {
            // A directory the pattern names, found as chdir finds it.
            std::string actual;
            dos::DirRef next = dos::enterNamed(s.dir, c, &actual);
            if (!next.dir) continue;
            const std::string path = s.below + actual;
            if (c != ".." && !exclusions_.empty() &&
                exclusions_.leaveOut(actual, path, s.where + actual))
                continue;
            const bool up = c == "..";
            pending_.push_back({std::move(next),
                                {},
                                {},
                                s.where + actual + "/",
                                path + "/",
                                s.component + 1,
                                up,
                                up ? nullptr : s.rules,
                                nullptr});
        }
    }
    return false;
}

}  // namespace walk
