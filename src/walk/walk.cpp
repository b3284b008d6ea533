#include "walk/walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "walk/search.h"

namespace walk {

std::string searchPattern(const std::string& given) {
    std::string p = given;
    if (p.size() == 2 && p[1] == ':') p += '\\';
    if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p += "*.*";
    return p;
}

void leaveOut(Settings& settings, const dos::Stream* stream) {
    FileId id;
    if (dos::fileIdentity(stream, &id.dev, &id.ino)) settings.leaveOut.push_back(id);
}

namespace {

// A searched pattern that names one file without wildcards: its directory part (as given, the
// drive too) and its name; false for one with a wildcard or a "**".
bool plainName(std::string_view searched, std::string_view* dirPart, std::string_view* name) {
    const SearchedParts parts = splitSearched(searched);
    *dirPart = parts.dirPart;
    *name = parts.name;
    if (name->empty() || name->find_first_of("*?") != std::string_view::npos) return false;
    const std::vector<std::string_view> components = directoryComponents(*dirPart, parts.drive);
    return std::find(components.begin(), components.end(), "**") == components.end();
}

// The plain names given one after another with the same directory part, each ended by a NUL:
// what follows a plain name's match there, read ahead as a pattern's matches are.
class NameRun {
  public:
    explicit NameRun(const std::vector<std::string>& searched) : searched_(searched) {}
    // The names after pattern i in its run (at most kAhead of them), empty when i is no plain
    // name or the last of its run.
    std::string_view after(size_t i) {
        if (i < begin_ || i >= end_) build(i);
        if (i >= end_) return {};
        const size_t from = at_[i - begin_ + 1];
        const size_t to = at_[std::min(i + 1 + kAhead, end_) - begin_];
        return std::string_view(names_).substr(from, to - from);
    }

  private:
    // Enough to keep the read-ahead fed; a run is handed out in such windows, so that starting
    // the read-ahead again costs no more than this however long the run is.
    static constexpr size_t kAhead = 1024;
    void build(size_t i) {
        names_.clear();
        at_.assign(1, 0);
        begin_ = end_ = i;
        std::string_view dir, name, nextDir, nextName;
        if (!plainName(searched_[i], &dir, &name)) return;
        for (size_t j = i; j < searched_.size(); ++j) {
            if (j > i && (!plainName(searched_[j], &nextDir, &nextName) || nextDir != dir)) break;
            if (j > i) name = nextName;
            names_.append(name);
            names_ += '\0';
            at_.push_back(names_.size());
            end_ = j + 1;
        }
    }
    const std::vector<std::string>& searched_;
    std::string names_;
    std::vector<size_t> at_;  // where each name of the run starts, and the end
    size_t begin_ = 0, end_ = 0;
};

}  // namespace

std::vector<std::string> walkPatterns(const std::vector<std::string>& patterns,
                                      const Settings& settings, Visitor& visitor) {
    Exclusions exclusions(settings.exclude);
    std::vector<std::string> searched;
    searched.reserve(patterns.size());
    for (const std::string& given : patterns) searched.push_back(searchPattern(given));
    NameRun run(searched);
    for (size_t i = 0; i < patterns.size(); ++i) {
        const Pattern p{patterns[i], searched[i]};
        visitor.pattern(p);
        Search search(p.searched, settings, exclusions);
        if (!search.next(visitor)) {
            Pattern none = p;
            none.ignored = search.ignored();
            visitor.noMatch(none);
            continue;
        }
        do {
            Match m = search.current();
            // A plain name's last match: the plain names given after it in the same directory
            // come next, so they are read ahead as a wildcard's matches are.
            if (m.upcoming.empty() && !m.deep) m.upcoming = run.after(i);
            visitor.match(m);
        } while (search.next(visitor));
    }
    return exclusions.unused();
}

std::string unusedExcludeMessage(const std::string& pattern) {
    return "--exclude '" + pattern + "' matched nothing";
}

std::string noMatchMessage(const std::string& pattern) {
    // A directory (ending in a separator) or a bare drive is searched as *.*: with wildcards.
    const bool searchedWithWildcards =
        pattern.find_first_of("*?") != std::string::npos ||
        (!pattern.empty() && (pattern.back() == '\\' || pattern.back() == '/')) ||
        (pattern.size() == 2 && pattern[1] == ':');
    if (!searchedWithWildcards) {
        const std::string host = dos::hostPath(pattern.c_str());
        struct stat st;
        if (host.empty()) return pattern + ": " + std::strerror(ENOENT);
        // A name that cannot be looked up (in a directory that cannot be entered) says why.
        if (::stat(host.c_str(), &st) != 0) return pattern + ": " + std::strerror(errno);
        if (S_ISDIR(st.st_mode)) return pattern + ": " + std::strerror(EISDIR);
        if (!S_ISREG(st.st_mode)) return pattern + ": not a regular file";
    }
    return "no files match '" + pattern + "'";
}

std::string noMatchMessage(const Pattern& p) {
    std::string message = noMatchMessage(p.given);
    if (p.ignored)
        message += " (git ignores " + std::to_string(p.ignored) +
                   (p.ignored == 1 ? " that does" : " that do") + "; --no-ignore counts them)";
    return message;
}

}  // namespace walk
