/*
 * Decides which entries a list of exclusion patterns leaves out, and which patterns never matched.
 * The constructor splits patterns holding a separator into components; the others are matched
 * against the bare name. Each call of leaveOut marks the patterns it hits, so unused means
 * something only after the walk's calls.
 */
#include "walk/exclude.h"

#include "platform/files/dirsearch.h"

namespace walk {

namespace {

bool isSep(char c) {
    return c == '\\' || c == '/';
}

// Components of a path with either separator, empty ones and leading "." left out.
template <typename T>
std::vector<T> components(std::string_view path) {
    std::vector<T> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !isSep(path[j])) ++j;
        const std::string_view c = path.substr(i, j - i);
        // Only a "." before the first kept component goes: "./a//./b" gives "a", ".", "b".
        if (!c.empty() && !(c == "." && out.empty())) out.emplace_back(c);
        i = j + 1;
    }
    return out;
}

// Pattern components against path components; "**" takes zero or more of them.
bool componentsMatch(const std::vector<std::string>& pat, size_t p,
                     const std::vector<std::string_view>& path, size_t n) {
    if (p == pat.size()) return n == path.size();
    if (pat[p] == "**") {
        for (size_t k = n; k <= path.size(); ++k)
            if (componentsMatch(pat, p + 1, path, k)) return true;
        return false;
    }
    return n < path.size() && dos::nameMatches(pat[p], path[n]) &&
           componentsMatch(pat, p + 1, path, n + 1);
}

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
    for (const std::string& e : patterns) {
        Exclusion x{e, {}};
        if (e.find_first_of("\\/") != std::string::npos) {
            // "/" or "./" alone names no entry: a name pattern that matches none.
            x.parts = components<std::string>(e);
        }
        list_.push_back(std::move(x));
    }
}

bool Exclusions::leaveOut(std::string_view name, std::string_view below, std::string_view shown) {
    bool out = false;
    std::vector<std::string_view> belowParts, shownParts;
    bool split = false;
    for (Exclusion& x : list_) {
        bool hit;
        if (x.parts.empty()) {
            hit = dos::nameMatches(x.given, name);
        } else {
            // Split at most once a call, and not at all while only name patterns are met. The
            // parts are views into below and shown.
            if (!split) {
                belowParts = components<std::string_view>(below);
                shownParts = components<std::string_view>(shown);
                split = true;
            }
            hit = componentsMatch(x.parts, 0, belowParts, 0) ||
                  (shownParts != belowParts && componentsMatch(x.parts, 0, shownParts, 0));
        }
        // No early return on a hit: a later pattern matching the same entry must be marked too, or
        // unused would list it.
        if (hit) {
            x.used = true;
            out = true;
        }
    }
    return out;
}

std::vector<std::string> Exclusions::unused() const {
    std::vector<std::string> out;
    for (const Exclusion& x : list_)
        if (!x.used) out.push_back(x.given);
    return out;
}

}  // namespace walk
