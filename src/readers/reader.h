// A file as the text that is counted: plain text as it is, a Markdown file (with --markdown) as
// the text a reader of the rendered page reads, a Word (.docx) or OpenDocument (.odt) document as
// its text. A reader hands the text over block by block and never holds a document whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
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
};

// How Markdown is read: with markdown (--markdown), files with a Markdown name are read as
// Markdown; with code (--markdown=code), their code blocks are kept.
struct Settings {
    bool markdown = false;
    bool code = false;
};
// From the command line's --markdown: 0 without, 1 --markdown, 2 --markdown=code.
inline Settings settingsFor(int markdown) {
    return Settings{markdown != 0, markdown == 2};
}

// Whether a name ends in .md, .markdown, .mdown, .mkd or .mkdn (any case).
bool isMarkdownName(std::string_view name);
// Whether a name ends in .docx or .odt (any case).
bool isDocumentName(std::string_view name);
// Whether a file of this name is read by a reader whatever it holds: a document's name, or a
// Markdown name with settings.markdown. Reading such a file ahead as bytes is wasted.
inline bool namedForReader(std::string_view name, const Settings& settings) {
    return isDocumentName(name) || (settings.markdown && isMarkdownName(name));
}

enum class Status : uint8_t {
    kDone,        // the text was handed over whole
    kStopped,     // the sink or the progress said stop
    kUnreadable,  // a document that cannot be read: reason says why
};

struct Outcome {
    Status status = Status::kDone;
    Kind kind = Kind::kText;
    std::string reason;  // for kUnreadable: "truncated zip archive", "encrypted", ...
};

// Told how much of its input a document's reader has taken in: `bytes` more of its XML,
// expanded, about every MiB, so that a document that expands to gigabytes and gives little text
// still shows progress and stops at Esc. False stops the reading.
class Progress {
  public:
    virtual bool expanded(uint64_t bytes) = 0;

  protected:
    ~Progress() = default;
};

// The text of one file, block by block, as its reader makes it.
class Text {
  public:
    virtual ~Text() = default;
    // The next block (never empty), valid until the next call; false at the end of the text, or
    // when the reading stopped at a fault or at the progress's word: outcome() says which. The
    // text handed over before a fault found later (a CRC error at the end of an entry) is the
    // caller's to drop.
    virtual bool next(const char** data, size_t* length) = 0;
    const Outcome& outcome() const { return outcome_; }

  protected:
    Outcome outcome_;
};

// The text of the file open on fd as the reader it needs makes it, or null when the file is
// counted as its own bytes (plain text, and a zip archive that is no document and not named as
// one). head holds the file's first bytes as far as the caller has them (a document starts "PK"
// 3 4). A Word document is a zip holding word/document.xml, an OpenDocument text a zip whose
// mimetype says so, whatever their names; a file named .docx or .odt that is neither is
// unreadable. Markdown is read whole (md4c parses it in memory); a document is streamed. fd is
// read from its start; when null is returned its offset is where it was. progress may be null.
std::unique_ptr<Text> openText(int fd, std::string_view name, const unsigned char* head,
                               size_t headLength, const Settings& settings, Progress* progress);

// Whether the reader of a file may be other than its bytes, from its name and its size (0 when
// unknown): the caller need look at its first bytes only then. A zip archive holds 22 bytes at
// least.
bool mayNeedReader(std::string_view name, int64_t size, const Settings& settings);

// Reads data[0, length), a Markdown file, into sink as the text a reader of the rendered page
// reads (code blocks kept with code).
Status readMarkdown(const char* data, size_t length, bool code, Sink& sink);

// A file read whole by the reader it needs into sink: kind is what it was read as, and reason
// the fault for kUnreadable. Plain text is handed over as its bytes (the tally drops carriage
// returns and stops at a Ctrl-Z, as for any file). fd is read from its start.
Outcome readFile(int fd, std::string_view name, const Settings& settings, Sink& sink,
                 Progress* progress = nullptr);

}  // namespace readers
