// ASCII case, as DOS upper-cases names and answers: only the letters a to z change; every other
// byte (a UTF-8 sequence's included) stays as it is.
#pragma once
#include <string>
#include <string_view>

namespace dos {

constexpr int upperAscii(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

inline void upperAscii(std::string& s) {
    for (char& c : s) c = static_cast<char>(upperAscii(static_cast<unsigned char>(c)));
}

// s equals `upper` (upper-case ASCII) but for the case of its letters a to z.
inline bool equalsUpperAscii(std::string_view s, std::string_view upper) {
    if (s.size() != upper.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (upperAscii(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(upper[i]))
            return false;
    return true;
}

}  // namespace dos
