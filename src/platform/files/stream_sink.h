// Where a write stream's bytes go when it is not a file: the printer.
#pragma once
#include <cstddef>
#include <memory>

namespace dos::detail {

class Sink {
  public:
    virtual ~Sink() = default;
    // Sends bytes as they are (newlines are already CR LF). Returns false on failure.
    virtual bool write(const char* data, size_t length) = 0;
    // Finishes the job normally. Returns 0 or -1.
    virtual int close() = 0;
};

// Opens the printer "PRN". Null, with errno set, when it is not ready.
std::unique_ptr<Sink> openPrinterSink();

}  // namespace dos::detail
