// The DOS wildcard rule for names: "*", "?", and the dots at the end of a pattern.
#include "platform/files/dirsearch.h"
#include "platform/files/dosfs_internal.h"
#include "platform/text/casefold.h"
#include "platform/text/celltext.h"

namespace {

using dos::detail::lower;

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Matches a name against a pattern with "*" and "?", ignoring ASCII case (a name or pattern
// outside ASCII comes here case-folded). "?" takes one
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

}  // namespace

namespace dos {

namespace {

bool dosMatch(std::string_view pat, std::string_view name) {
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

}  // namespace

bool nameMatches(std::string_view pat, std::string_view name) {
    // Letters outside ASCII compare by their Unicode simple case folding.
    if (hasNonAscii(pat) || hasNonAscii(name)) return dosMatch(foldCase(pat), foldCase(name));
    return dosMatch(pat, name);
}

}  // namespace dos
