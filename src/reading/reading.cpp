#include "reading/reading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files/textfile.h"
#include "tally/kernels.h"
#include "tally/piece.h"

namespace reading {
namespace {

// The reader's text as the tally's source.
class ReaderSource final : public tally::Source {
  public:
    explicit ReaderSource(readers::Text& text) : text_(text) {}
    bool nextBlock(const unsigned char** data, size_t* length) override {
        const char* d = nullptr;
        if (!text_.next(&d, length)) return false;
        *data = reinterpret_cast<const unsigned char*>(d);
        return true;
    }

  private:
    readers::Text& text_;
};

// While a document's XML is read (a document that expands to gigabytes may give no text for a
// long time), the keyboard is asked about every MiB: Esc stops the reading.
class KeysWhileReading final : public readers::Progress {
  public:
    explicit KeysWhileReading(tally::TallyHost& host) : host_(host) {}
    bool expanded(uint64_t) override {
        if (host_.keyWaiting() && host_.takeKey()) cancelled_ = true;
        return !cancelled_;
    }
    bool cancelled() const { return cancelled_; }

  private:
    tally::TallyHost& host_;
    bool cancelled_ = false;
};

// The outcome of the reading into result, as one thread makes it.
void finish(Counted& result, const readers::Outcome& outcome, bool keysCancelled) {
    result.kind = outcome.kind;
    if (keysCancelled || outcome.status == readers::Status::kStopped) {
        result.counts.cancelled = true;
    } else if (outcome.status == readers::Status::kUnreadable && !result.counts.cancelled) {
        result.counts.counts = counters::Counts{};
        const bool document =
            outcome.kind == readers::Kind::kDocx || outcome.kind == readers::Kind::kOdt;
        result.unreadable =
            document ? "not a readable document (" + outcome.reason + ")" : outcome.reason;
    }
}

// The reader's text as bytes for a piece tallied on a pool thread: read in order from 0, each
// read filled as far as the text goes. Once stop(false) is true, a read fails (ECANCELED).
class TextBytes final : public tally::ByteSource {
  public:
    TextBytes(readers::Text& text, const std::function<bool(bool)>& stop)
        : text_(text), stop_(stop) {}
    int64_t readAt(unsigned char* data, size_t length, int64_t) override {
        size_t got = 0;
        while (got < length) {
            if (stop_(false)) {
                errno = ECANCELED;
                return -1;
            }
            if (left_ == 0 && !text_.next(&rest_, &left_)) break;
            const size_t n = std::min(left_, length - got);
            std::memcpy(data + got, rest_, n);
            rest_ += n;
            left_ -= n;
            got += n;
        }
        return static_cast<int64_t>(got);
    }

  private:
    readers::Text& text_;
    const std::function<bool(bool)>& stop_;
    const char* rest_ = nullptr;
    size_t left_ = 0;
};

// A pool thread's reading stops when its job is dropped.
class StopWhileReading final : public readers::Progress {
  public:
    explicit StopWhileReading(const std::function<bool(bool)>& stop) : stop_(stop) {}
    bool expanded(uint64_t) override { return !stop_(true); }

  private:
    const std::function<bool(bool)>& stop_;
};

// What the read-ahead's reader made of a file: the outcome of its reading (its text's tally is
// the job's).
struct ReadNote final : tally::AheadNote {
    readers::Outcome outcome;
};

class AheadReading final : public tally::AheadReader {
  public:
    explicit AheadReading(readers::Settings settings) : settings_(settings) {}
    bool wants(std::string_view name, const unsigned char* head, size_t headLength) const override {
        if (headLength == 0) return readers::namedForReader(name, settings_);
        return headLength >= 4 && std::memcmp(head, "PK\3\4", 4) == 0 &&
               !readers::namedForReader(name, settings_);
    }
    std::unique_ptr<tally::AheadNote> read(int fd, std::string_view name, const unsigned char* head,
                                           size_t headLength, bool unicode, unsigned char* buffer,
                                           tally::PieceResult& r,
                                           const std::function<bool(bool)>& stop) const override {
        unsigned char first[4];
        if (headLength == 0) {
            const ssize_t n = dos::readAt(fd, first, sizeof first, 0);
            head = first;
            headLength = n > 0 ? static_cast<size_t>(n) : 0;
        }
        StopWhileReading progress(stop);
        const std::unique_ptr<readers::Text> text =
            readers::openText(fd, name, head, headLength, settings_, &progress);
        if (!text) return nullptr;
        TextBytes bytes(*text, stop);
        // The text's length is not known: it ends where the reader's does.
        if (unicode)
            tally::tallyUnicodePiece(tally::runKernel().unicode, bytes, 0, -1, INT64_MAX, buffer,
                                     r);
        else
            tally::tallyPiece(tally::runKernel().block, bytes, 0, -1, INT64_MAX, buffer, r);
        auto note = std::make_unique<ReadNote>();
        note->outcome = text->outcome();
        return note;
    }

  private:
    readers::Settings settings_;
};

}  // namespace

const tally::AheadReader* aheadReader(const readers::Settings& settings) {
    static const AheadReading kinds[] = {AheadReading({false, false}), AheadReading({false, true}),
                                         AheadReading({true, false}), AheadReading({true, true})};
    return &kinds[(settings.markdown ? 2 : 0) + (settings.code ? 1 : 0)];
}

Counted tallyMatch(dos::Stream* file, std::string_view name, int64_t runChars,
                   tally::TallyHost& host, bool unicode, const readers::Settings& settings) {
    Counted result;
    if (file == nullptr) {
        result.counts = tallyFile(nullptr, runChars, host, unicode);
        return result;
    }
    // Read and tallied on the pool: its counts joined, unless a key waits at one of its polls.
    tally::PieceResult r{};
    const std::unique_ptr<tally::AheadNote> note = takeAheadNote(file, &r);
    if (const auto* read = dynamic_cast<const ReadNote*>(note.get());
        read != nullptr && joinTextAhead(r, runChars, host, unicode, &result.counts)) {
        finish(result, read->outcome, false);
        return result;
    }
    // The first bytes are those the tally reads first: looking at them costs no read.
    const unsigned char* head = nullptr;
    size_t headLength = 0;
    // When the read-ahead tallied the file, it kept them; otherwise the look fills the stream's
    // buffer with the block the tally takes first.
    if (readers::mayNeedReader(name, dos::sizeAtOpen(file), settings) &&
        !headTalliedAhead(file, &head, &headLength))
        dos::peekRawBlock(file, &head, &headLength);
    KeysWhileReading keys(host);
    const std::unique_ptr<readers::Text> text =
        readers::openText(dos::descriptorOf(file), name, head, headLength, settings, &keys);
    if (!text) {
        result.counts = tallyFile(file, runChars, host, unicode);
        return result;
    }
    ReaderSource source(*text);
    result.counts = tallySource(&source, runChars, host, unicode);
    finish(result, text->outcome(), keys.cancelled());
    return result;
}

}  // namespace reading
