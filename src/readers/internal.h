// The readers' entry points behind openText.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "readers/reader.h"

namespace readers {

// The text of a Markdown file held whole.
std::unique_ptr<Text> markdownText(const char* data, size_t length, bool code);

// A zip archive that may be a document as its text; null when it is none and is not named as
// one.
std::unique_ptr<Text> openDocument(int fd, std::string_view name, Progress* progress);

}  // namespace readers
