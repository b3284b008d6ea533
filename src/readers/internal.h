// The readers' entry points behind openText.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "readers/reader.h"

namespace readers {

// md4c 0.4.8 reads a few bytes past the end of some inputs (a link destination left open, as in
// "![]([%]()"): the bytes it parses are followed by this many zero bytes of the same block.
inline constexpr size_t kMarkdownPadding = 64;

// The text of a Markdown file held whole, data[length, length + kMarkdownPadding) being zeros.
std::unique_ptr<Text> markdownText(const char* data, size_t length, bool code);

// A zip archive that may be a document as its text; null when it is none and is not named as
// one.
std::unique_ptr<Text> openDocument(int fd, std::string_view name, Progress* progress);

}  // namespace readers
