// A file as the text that is counted: plain text as it is, a Markdown file (with --markdown) as
// the text a reader of the rendered page reads, a Word (.docx) or OpenDocument (.odt) document as
// its text. A reader hands the text to a Sink in pieces and never holds a document whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace readers {

// What a file is read as; the report's "kind".
enum class Kind : uint8_t { kText, kMarkdown, kDocx, kOdt };

// "text", "markdown", "docx", "odt".
const char* kindName(Kind kind);

// Where a reader puts the text, in pieces of any length (never empty). Each call may return
// false to stop the reading there: the user pressed Esc.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual bool text(const char* data, size_t length) = 0;
    // The reader has taken in `bytes` more of its input (a document's XML, expanded): called about
    // every MiB, so that a document that expands to gigabytes and gives little text still shows
    // progress and stops at Esc. False stops the reading.
    virtual bool progress(uint64_t bytes) {
        (void)bytes;
        return true;
    }
};

// How Markdown is read: with markdown (--markdown), files with a Markdown name are read as
// Markdown; with code (--markdown=code), their code blocks are kept.
struct Settings {
    bool markdown = false;
    bool code = false;
};

// Whether a name ends in .md, .markdown, .mdown, .mkd or .mkdn (any case).
bool isMarkdownName(std::string_view name);
// Whether a name ends in .docx or .odt (any case).
bool isDocumentName(std::string_view name);

// Whether the first bytes of a file (all of them when the file is shorter) start a zip archive,
// which may be a document: readDocument says.
bool mayBeDocument(const unsigned char* head, size_t length);

enum class Status : uint8_t {
    kDone,         // the text was handed over whole
    kStopped,      // the sink said stop
    kUnreadable,   // a document that cannot be read: reason says why
    kNotDocument,  // a zip archive that is no document (and not named as one): count its bytes
};

struct Outcome {
    Status status = Status::kDone;
    Kind kind = Kind::kText;
    std::string reason;  // for kUnreadable: "truncated zip archive", "encrypted", ...
};

// Reads the zip archive open on fd (its offset is not used or moved) as a Word or OpenDocument
// document into sink: the body, then the footnotes and endnotes. A zip that holds neither is
// kNotDocument unless its name says it is a document (then kUnreadable), as is a file named as
// a document that is not a zip. The text handed over before a fault found later (a CRC error at
// the end of an entry) stands in the sink; the caller drops it on kUnreadable.
Outcome readDocument(int fd, std::string_view name, Sink& sink);

// Reads data[0, length), a Markdown file, into sink as the text a reader of the rendered page
// reads (code blocks kept with code).
Status readMarkdown(const char* data, size_t length, bool code, Sink& sink);

// What a file is read as, from its name, its first bytes and the settings: kDocx stands for "a
// zip archive that may be a document" (readDocument decides between kDocx, kOdt and plain bytes).
Kind chooseReader(std::string_view name, const unsigned char* head, size_t length,
                  const Settings& settings);

// A file read whole by the reader it needs into sink: kind is what it was read as, and reason
// the fault for kUnreadable. Plain text is handed over as its bytes (the tally drops carriage
// returns and stops at a Ctrl-Z, as for any file). Used by --text and wherever a caller has
// only a descriptor; fd is read from its start.
Outcome readFile(int fd, std::string_view name, const Settings& settings, Sink& sink);

}  // namespace readers
