// Test back ends of the printer: bytes kept in a string, or no printer at all.
#pragma once
#include <string>

namespace dos::testing {

// Printer opens write into *sink (bytes as sent, CR LF included) instead of the print service.
void capturePrinter(std::string* sink);
// Printer opens fail, as with no print service.
void failPrinter();
// Printer opens go to the print service again.
void usePrintService();

}  // namespace dos::testing
