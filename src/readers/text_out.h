// The readers' output: the text made so far, gathered until its reader hands it over as a block.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace readers {

class TextOut {
  public:
    TextOut() = default;
    // Room for about `expected` bytes at once.
    explicit TextOut(size_t expected) { text_.reserve(expected); }
    void put(const char* data, size_t length) {
        if (length == 0) return;
        lineOpen_ = data[length - 1] != '\n';
        wrote_ = true;
        text_.append(data, length);
    }
    void put(char c) { put(&c, 1); }
    // Ends a line that has text on it.
    void endLine() {
        if (lineOpen_) put('\n');
    }
    bool lineOpen() const { return lineOpen_; }
    bool wrote() const { return wrote_; }
    size_t size() const { return text_.size(); }
    // The text gathered since the last take, which starts a new block.
    void take(std::string& into) {
        into.swap(text_);
        text_.clear();
    }

  private:
    std::string text_;
    bool lineOpen_ = false, wrote_ = false;
};

}  // namespace readers
