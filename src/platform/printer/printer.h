// The printer device "PRN": the default destination of the system's print service, reached
// through the CUPS library. dos::fopen("PRN", "wt") opens it through openPrinterSink
// (stream_sink.h).
#pragma once
#include <memory>

#include "platform/files/stream_sink.h"

namespace dos::detail {

// The seam for tests: printer opens call open instead of reaching the print service; null
// reaches the print service again.
using PrinterOpen = std::unique_ptr<Sink> (*)();
void setPrinterOpen(PrinterOpen open);

}  // namespace dos::detail
