// libFuzzer target of the readers: the input as a file named a.docx (a zip archive that may be a
// Word or OpenDocument document, or anything else) and as Markdown in both modes. Every input
// must end in text or a reason, within bounded memory, with nothing read out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "readers/reader.h"

namespace {

struct Discard final : readers::Sink {
    size_t total = 0;
    bool text(const char*, size_t length) override {
        if (length == 0) std::abort();  // a block is never empty
        total += length;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    Discard sink;
    const readers::Outcome o = readers::readFile(fd, "a.docx", readers::Settings{}, sink);
    if (o.status == readers::Status::kUnreadable && o.reason.empty()) std::abort();
    close(fd);
    for (bool code : {false, true})
        readers::readMarkdown(reinterpret_cast<const char*>(data), size, code, sink);
    return 0;
}
