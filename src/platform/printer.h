// The printer device "PRN": the default destination of the system's print service, reached
// through the CUPS library. dos::fopen("PRN", "wt") opens it.
#pragma once
#include <string>

namespace dos {
struct Stream;
}

namespace dos::testing {
// Printer opens write into *sink (bytes as sent, CR LF included) instead of the print service.
void capturePrinter(std::string* sink);
// Printer opens fail, as with no print service.
void failPrinter();
// Printer opens go to the print service again.
void usePrintService();
}  // namespace dos::testing
