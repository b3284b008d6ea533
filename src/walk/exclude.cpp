#include "walk/exclude.h"

#include "platform/files/dirsearch.h"

namespace walk {

namespace {

// Components of a path with either separator, empty ones left out.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && path[j] != '\\' && path[j] != '/') ++j;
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
    return n < path.size() && dos::nameMatches(pat[p], path[n]) &&
           componentsMatch(pat, p + 1, path, n + 1);
}

}  // namespace

bool isExcluded(const std::vector<std::string>& exclude, std::string_view name,
                std::string_view below) {
    for (const std::string& e : exclude) {
        if (e.find_first_of("\\/") == std::string::npos) {
            if (dos::nameMatches(e, name)) return true;
        } else if (componentsMatch(components(e), 0, components(below), 0)) {
            return true;
        }
    }
    return false;
}

}  // namespace walk
