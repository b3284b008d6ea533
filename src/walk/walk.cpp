#include "walk/walk.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

std::vector<std::string> walkPatterns(const std::vector<std::string>& patterns,
                                      const Settings& settings, Visitor& visitor) {
    Exclusions exclusions(settings.exclude);
    for (const std::string& given : patterns) {
        const Pattern p{given, searchPattern(given)};
        visitor.pattern(p);
        Search search(p.searched, settings, exclusions);
        if (!search.next(visitor)) {
            Pattern none = p;
            none.ignored = search.ignored();
            visitor.noMatch(none);
            continue;
        }
        do visitor.match(search.current());
        while (search.next(visitor));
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
