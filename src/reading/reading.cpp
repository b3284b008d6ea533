#include "reading/reading.h"

#include <memory>

#include "platform/files/textfile.h"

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

}  // namespace

Counted tallyMatch(dos::Stream* file, std::string_view name, int64_t runChars,
                   tally::TallyHost& host, bool unicode, const readers::Settings& settings) {
    Counted result;
    if (file == nullptr) {
        result.counts = tallyFile(nullptr, runChars, host, unicode);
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
    const readers::Outcome& outcome = text->outcome();
    result.kind = outcome.kind;
    if (keys.cancelled() || outcome.status == readers::Status::kStopped) {
        result.counts.cancelled = true;
    } else if (outcome.status == readers::Status::kUnreadable && !result.counts.cancelled) {
        result.counts.counts = counters::Counts{};
        const bool document =
            outcome.kind == readers::Kind::kDocx || outcome.kind == readers::Kind::kOdt;
        result.unreadable =
            document ? "not a readable document (" + outcome.reason + ")" : outcome.reason;
    }
    return result;
}

}  // namespace reading
