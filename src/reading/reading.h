// A match counted as the text that is counted: the one place where a reader hands text to the
// tally. The reader (readers/reader.h) turns a document or a Markdown file into text and knows
// no tally; the tally counts a Source and knows no reader; this joins them for every mode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "readers/reader.h"
#include "tally/tally.h"

namespace dos {
struct Stream;
}

namespace reading {

struct Counted {
    tally::FileCounts counts;  // [kFiles] 0: the caller counts the file
    readers::Kind kind = readers::Kind::kText;
    // For a document that cannot be read: "not a readable document (REASON)"; for a Markdown
    // file that cannot be read, the reason ("read error: ..."). Its counts are then all 0 (the
    // file counts in Files only). Empty otherwise.
    std::string unreadable;
};

// Tallies an opened match (null when its open failed: only the poll before the file is made)
// named name: a document always, a Markdown file with settings.markdown, as the text its reader
// makes; any other file as its bytes. runChars is the run's character total before this file.
// Esc at a poll, or while a document's XML is read, cancels (counts.cancelled).
// The reader the read-ahead runs for matches with these settings (openMatch), so that a
// document or a Markdown file is read and tallied on the pool as a plain file is: tallyMatch
// then joins its counts. The same one for the same settings, alive to the end.
const tally::AheadReader* aheadReader(const readers::Settings& settings);

Counted tallyMatch(dos::Stream* file, std::string_view name, int64_t runChars,
                   tally::TallyHost& host, bool unicode, const readers::Settings& settings);

}  // namespace reading
