// Everything a read stream holds, for tests that check what a file opened by name contains.
#pragma once
#include <string>

#include "platform/files/textfile.h"

namespace dos::testing {

inline std::string streamBytes(dos::Stream* s) {
    std::string out;
    const unsigned char* data;
    size_t n;
    while (dos::nextRawBlock(s, &data, &n)) out.append(reinterpret_cast<const char*>(data), n);
    return out;
}

}  // namespace dos::testing
