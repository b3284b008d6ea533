/*
 * Swaps the function that opens the printer: one opener collects the bytes in a caller's string,
 * another fails, and null removes the replacement.
 */
#include "support/test_printer.h"

#include <cerrno>
#include <memory>

#include "platform/printer/printer.h"

namespace dos::testing {

namespace {

// Not owned: each sink copies this pointer when opened, so the string must outlive the sinks
// writing to it.
std::string* gSink = nullptr;  // where captured printer bytes go

class CaptureSink : public dos::detail::Sink {
  public:
    explicit CaptureSink(std::string* out) : out_(out) {}
    bool write(const char* data, size_t length) override {
        out_->append(data, length);
        return true;
    }
    int close() override { return 0; }

  private:
    std::string* out_;
};

std::unique_ptr<dos::detail::Sink> openCapture() {
    return std::make_unique<CaptureSink>(gSink);
}

std::unique_ptr<dos::detail::Sink> openNothing() {
    errno = ENODEV;
    return nullptr;
}

}  // namespace

void capturePrinter(std::string* sink) {
    gSink = sink;
    dos::detail::setPrinterOpen(openCapture);
}

void failPrinter() {
    dos::detail::setPrinterOpen(openNothing);
}

void usePrintService() {
    dos::detail::setPrinterOpen(nullptr);
}

}  // namespace dos::testing
