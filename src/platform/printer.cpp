/*
 * Hands out the sink behind the printer according to a mode that the testing functions set. The
 * mode is read at each open, so a switch affects later opens and leaves sinks already handed out
 * as they are.
 */
#include "platform/printer.h"

#include <cerrno>

#include "platform/stream_sink.h"

namespace {

enum class Mode { Service, Capture, Fail };
Mode mode = Mode::Service;
std::string* captureSink = nullptr;

class CaptureSink : public dos::detail::Sink {
public:
    explicit CaptureSink(std::string* out) : out_(out) {}
    bool write(const char* data, size_t length) override {
        out_->append(data, length);
        return true;
    }
    int close() override { return 0; }

private:
    // Not owned: the string must outlive the sink. Nothing clears it, so successive jobs captured
    // into one string run together.
    std::string* out_;
};

}  // namespace

namespace dos::detail {

std::unique_ptr<Sink> openPrinterSink() {
    switch (mode) {
        case Mode::Capture:
            return std::make_unique<CaptureSink>(captureSink);
        case Mode::Fail:
        case Mode::Service:
            break;
    }
    errno = ENODEV;
    return nullptr;
}

}  // namespace dos::detail

namespace dos::testing {

void capturePrinter(std::string* sink) {
    mode = Mode::Capture;
    captureSink = sink;
}
void failPrinter() { mode = Mode::Fail; }
void usePrintService() { mode = Mode::Service; }

}  // namespace dos::testing
