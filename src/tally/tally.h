// The tally of one file: its bytes in, its counts out. The tally knows neither the screen nor the
// keyboard nor where the bytes come from:
//
// - Where the bytes come from is a Source: blocks of bytes as a file holds them (CRs and Ctrl-Z
//   still in them). A plain file is one Source (FileSource, over a read stream), which the pool
//   may also read in slices and ahead of the walk. Text made from a file of another format (a
//   reader turning a document into its text) is handed over as another Source: TextSource over
//   the text in memory, or a Source of the reader's own that yields it block by block. The
//   reader never calls the tally, and the tally never asks what made the bytes: the mode picks
//   the Source for a match and passes it to tallySource.
// - Polls, keys, progress and cancellation go through the TallyHost the mode passes: the screen
//   run shows the progress cell and reads the keyboard; a report shows a progress line and reads
//   no key.
// - The counts come back as a counter set value; the caller adds them to its totals.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "counters/counters.h"

namespace dos {
struct Stream;
}

namespace tally {

// What the tally asks of the mode that drives it. The tally polls before the first byte of a
// file and whenever the run's character total (the one passed in, plus the file's characters so
// far) reaches a multiple of 1000, newlines read at such a total included: at each poll it asks
// keyWaiting and, when a key waits, shows the progress of that poll and takes the key. After a
// block of polls with no key it shows the progress of the last one: the total at the last
// multiple of 1000 reached. All on the thread that called the tally.
class TallyHost {
  public:
    // Whether a key is waiting; never waits.
    virtual bool keyWaiting() = 0;
    // Reads the waiting key; true when it cancels the run (Esc). Any other key is dropped.
    virtual bool takeKey() = 0;
    // The run's character total at the last multiple of 1000 reached.
    virtual void progress(int64_t total) = 0;

  protected:
    ~TallyHost() = default;
};

// The bytes a file is counted from, in order, as a file holds them: the tally drops each CR and
// ends the data at the first Ctrl-Z.
class Source {
  public:
    // The next block of bytes, valid until the next call; false at the end of the data (or on a
    // read error, which the source keeps for its caller).
    virtual bool nextBlock(const unsigned char** data, size_t* length) = 0;
    // A plain file: its read stream, which the tally may read in slices on the pool and which
    // the read-ahead may have tallied already (openMatch). Null for every other source.
    virtual dos::Stream* file() { return nullptr; }

  protected:
    ~Source() = default;
};

// A plain file: the blocks of a read stream (textfile.h), read errors noted on the stream.
class FileSource final : public Source {
  public:
    explicit FileSource(dos::Stream* stream) : stream_(stream) {}
    bool nextBlock(const unsigned char** data, size_t* length) override;
    dos::Stream* file() override { return stream_; }

  private:
    dos::Stream* stream_;
};

// Bytes held in memory (the text a reader made), in blocks the tally takes at once.
class TextSource final : public Source {
  public:
    explicit TextSource(std::string_view text) : rest_(text) {}
    bool nextBlock(const unsigned char** data, size_t* length) override;

  private:
    std::string_view rest_;
};

// What one file gave: its counts ([kFiles] 0: the caller counts the files), and whether a key
// cancelled the run at a poll, the counts then being those of that moment.
struct FileCounts {
    counters::Counts counts{};
    bool cancelled = false;
};

struct PieceResult;

// What a reader made of a file on a pool thread: the mode's own, handed back to it as it was.
class AheadNote {
  public:
    virtual ~AheadNote() = default;
};

// A reader run by the read-ahead on a pool thread, for a match the walk has not reached yet:
// the file's text tallied there as a whole piece (piece.h), so that the walk only joins it.
class AheadReader {
  public:
    // Whether the file is read by a reader: by its name alone (headLength 0), or by its first
    // bytes once its bytes were tallied.
    virtual bool wants(std::string_view name, const unsigned char* head,
                       size_t headLength) const = 0;
    // The file open on fd as its reader reads it (its first headLength bytes in head, 0 when
    // not read yet), the text tallied into r (with -u when unicode) through buffer; null when
    // the file is counted as its bytes. The reading stops early once stop(expanding) is true;
    // expanding is set when it is asked as the reading expands another MiB of the file's XML.
    virtual std::unique_ptr<AheadNote> read(int fd, std::string_view name,
                                            const unsigned char* head, size_t headLength,
                                            bool unicode, unsigned char* buffer, PieceResult& r,
                                            const std::function<bool(bool)>& stop) const = 0;

  protected:
    ~AheadReader() = default;
};

}  // namespace tally

// Tallies the bytes of source (none, when source is null: the open failed, and only the poll
// before the file is made), runChars being the run's character total before this file. With
// unicode (-u), the bytes are read as UTF-8: characters are code points and words runs of letters
// of any script (tally/unicode.h).
tally::FileCounts tallySource(tally::Source* source, int64_t runChars, tally::TallyHost& host,
                              bool unicode = false);

// tallySource over a plain file's read stream (null when the open failed).
tally::FileCounts tallyFile(dos::Stream* file, int64_t runChars, tally::TallyHost& host,
                            bool unicode = false);

// Opens a match of the walk for tallyFile by its exact name in the current directory
// (dos::fopenEntry). upcoming holds the names of the matches after it there, each ended by a NUL:
// with threads, the pool opens and tallies them ahead (with -u too, when unicode is set) while
// the walk shows and counts this one.
// With reader, the pool also reads ahead the files that reader reads (takeAheadNote).
dos::Stream* openMatch(const char* name, std::string_view upcoming, bool unicode = false,
                       const tally::AheadReader* reader = nullptr);

// What the read-ahead's reader made of the file openMatch just gave, handed over once, its
// text's tally into *r; null when it did not read it.
std::unique_ptr<tally::AheadNote> takeAheadNote(const dos::Stream* file, tally::PieceResult* r);

// A file's text tallied ahead as one piece from its start (r) joined as one thread counts it:
// its polls made in order, its end of data, into *out. False, with nothing taken or shown, when
// a key waits at one of its polls: the caller then tallies the text itself from its start, so
// that the key is taken at its poll.
bool joinTextAhead(const tally::PieceResult& r, int64_t runChars, tally::TallyHost& host,
                   bool unicode, tally::FileCounts* out);

// When the read-ahead tallied the file that openMatch just gave, its first bytes (up to 4) as
// they were read then: a caller looks at them without a read of its own. False otherwise.
bool headTalliedAhead(const dos::Stream* file, const unsigned char** data, size_t* length);
