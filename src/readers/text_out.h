// The readers' output: small pieces of text gathered into blocks for the sink, so that the
// tally behind it takes large blocks whatever the reader's pieces are.
#pragma once
#include <cstddef>
#include <cstring>

#include "readers/reader.h"

namespace readers {

class TextOut {
  public:
    explicit TextOut(Sink& sink) : sink_(sink) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    // False once the sink has said stop; nothing more is handed over then.
    bool put(const char* data, size_t length) {
        if (stopped_) return false;
        if (length == 0) return true;
        lineOpen_ = data[length - 1] != '\n';
        wrote_ = true;
        if (length >= kSize) return flush() && hand(data, length);
        if (used_ + length > kSize && !flush()) return false;
        std::memcpy(buffer_ + used_, data, length);
        used_ += length;
        return true;
    }
    bool put(char c) { return put(&c, 1); }
    // Ends a line that has text on it.
    bool endLine() { return !lineOpen_ || put('\n'); }

    bool flush() {
        if (stopped_) return false;
        const size_t n = used_;
        used_ = 0;
        return n == 0 || hand(buffer_, n);
    }
    bool stopped() const { return stopped_; }
    bool lineOpen() const { return lineOpen_; }
    bool wrote() const { return wrote_; }
    Sink& sink() { return sink_; }

  private:
    static constexpr size_t kSize = 64 * 1024;
    bool hand(const char* data, size_t length) {
        if (!sink_.text(data, length)) stopped_ = true;
        return !stopped_;
    }
    Sink& sink_;
    size_t used_ = 0;
    bool stopped_ = false, lineOpen_ = false, wrote_ = false;
    char buffer_[kSize];
};

}  // namespace readers
