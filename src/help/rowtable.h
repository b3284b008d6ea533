// Row tables: fixed 81-byte rows, each one line of at most 80 characters, closed by the end
// row "endend". The help text and the envelope sheet are row tables.
#pragma once
#include <cstring>

constexpr int kRowBytes = 81;
using Row = char[kRowBytes];

inline bool isEndRow(const char* r) {
    return std::strcmp(r, "endend") == 0;
}
