// The readers' output: the text made so far, gathered until its reader hands it over as a block.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
        handed_ += text_.size();
        into.swap(text_);
        text_.clear();
    }
    // Where the next byte goes, counted over the blocks taken too.
    uint64_t position() const { return handed_ + text_.size(); }
    // Takes back the text from position at on, when it has not been taken yet.
    bool cutTo(uint64_t at) {
        if (at < handed_ || at > position()) return false;
        text_.resize(static_cast<size_t>(at - handed_));
        lineOpen_ = !text_.empty() && text_.back() != '\n';
        return true;
    }

  private:
    std::string text_;
    uint64_t handed_ = 0;
    bool lineOpen_ = false, wrote_ = false;
};

}  // namespace readers
