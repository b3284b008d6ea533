#include "tally/tally.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/files/textfile.h"
#include "tally/ahead.h"
#include "tally/block.h"
#include "tally/kernels.h"
#include "tally/piece.h"
#include "tally/pool.h"
#include "tally/tally_rules.h"
#include "tally/unicode.h"

namespace tally {

bool FileSource::nextBlock(const unsigned char** data, size_t* length) {
    return dos::nextRawBlock(stream_, data, length);
}

bool TextSource::nextBlock(const unsigned char** data, size_t* length) {
    if (rest_.empty()) return false;
    const size_t n = std::min(rest_.size(), kBlockMax);
    *data = reinterpret_cast<const unsigned char*>(rest_.data());
    *length = n;
    rest_.remove_prefix(n);
    return true;
}

}  // namespace tally

namespace {

// The loop works on the file's own counts, from zero. With -u the characters and words are those
// of u. The run's character total at any moment is runChars plus the file's characters so far.
struct FileTally {
    bool unicode = false;
    bool cancelled = false;
    int64_t runChars = 0;
    tally::TallyHost* host = nullptr;
    tally::TallyState k{};
    tally::UnicodeCounts u{};
    tally::SlotCounts counts{};
    int64_t chars() const { return unicode ? u.chars : k.chars; }
};

void startTally(FileTally& t, int64_t runChars, tally::TallyHost& host, bool unicode) {
    t = FileTally{};
    t.unicode = unicode;
    t.runChars = runChars;
    t.host = &host;
    t.k.thousand = static_cast<int>(runChars % 1000);
    t.u.thousand = t.k.thousand;
}

// The counts of a file, or of its part up to an Esc, as a counter set.
counters::Counts countsOf(const FileTally& t) {
    counters::Counts c{};
    for (int s = 1; s < tally::kSlots; ++s) c[tally::kSlotCounters[s]] += t.counts[s];
    c[counters::kCharacters] = t.chars();
    c[counters::kWords] = t.unicode ? t.u.words : t.k.words;
    return c;
}

// The slices of the file being tallied that the pool holds, or null.
struct SliceRing {
    std::unique_ptr<tally::SliceJob[]> jobs;
    int64_t size = 0;
    // Drops every job handed out, waiting for those running.
    void stop() {
        for (int64_t k = 0; k < size; ++k) jobs[k].cancel();
        for (int64_t k = 0; k < size; ++k) jobs[k].wait();
    }
};
SliceRing* slicesOut = nullptr;

// A key that cancels: every slice job handed out is dropped or waited for first, so that no
// thread reads a file the caller closes.
void cancelTally(FileTally& t) {
    if (slicesOut != nullptr) slicesOut->stop();
    t.cancelled = true;
}

// Counts the block again from before by the rules themselves, up to its poll number target
// (1 for the first): the counts as they stood at that poll. With -u, a block of no data is the
// end of the file's data.
void countToPoll(FileTally& t, const FileTally& before, const unsigned char* data, size_t length,
                 int64_t target) {
    t = before;
    if (t.unicode) {
        tally::unicodeReference(t.k, t.u, t.counts, data, length, data == nullptr, target, nullptr);
        return;
    }
    int64_t seen = 0;
    for (size_t j = 0; j < length && seen < target; ++j) {
        const unsigned c = data[j];
        if (c == '\r') continue;
        if (c == 26) break;
        if (tally::step(t.k, t.counts, c)) ++seen;
    }
}

// The polls of a block, in order, once it has been counted. A poll with no key waiting does
// nothing, and one is answered at once for the rest of its run (they are all at the same moment):
// the keyboard is asked again at the next run. A poll that finds a key first shows its own
// progress value, as the refresh comes before the poll. Esc counts the block again up to that
// poll, so that the totals are those of that moment.
void blockPolls(FileTally& t, const FileTally& before, const unsigned char* data, size_t length,
                const tally::BlockPolls& polls) {
    int64_t ordinal = 0;
    for (size_t r = 0; r < polls.size; ++r) {
        const tally::PollRun& run = polls.runs[r];
        for (int64_t n = 0; n < run.count; ++n) {
            if (!t.host->keyWaiting()) break;
            t.host->progress(t.runChars + run.chars);
            if (t.host->takeKey()) {
                countToPoll(t, before, data, length, ordinal + n + 1);
                cancelTally(t);
                return;
            }
        }
        ordinal += run.count;
    }
    // The total at the last multiple of 1000 reached.
    t.host->progress(t.runChars + polls.runs[polls.size - 1].chars);
}

// One block of the file (at most kBlockMax bytes) by the rules, with its polls; true when a
// Ctrl-Z ended the data in it or a key cancelled the run.
bool tallyBlock(FileTally& t, const unsigned char* data, size_t length) {
    const tally::KernelInfo& kernel = tally::runKernel();
    static tally::BlockPolls polls;
    const FileTally before = t;
    polls.size = 0;
    const bool ended = t.unicode ? kernel.unicode(t.k, t.u, t.counts, data, length, polls)
                                 : kernel.block(t.k, t.counts, data, length, polls);
    if (polls.size > 0) blockPolls(t, before, data, length, polls);
    return ended || t.cancelled;
}

// The main thread's block buffer for reads of its own, made at its first use.
unsigned char* blockBuffer() {
    static const std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
        static_cast<unsigned char*>(std::aligned_alloc(4096, tally::kBlockMax)), &std::free);
    return buffer.get();
}

// Bytes [from, to) of the file tallied here as one thread does, from t (to < 0: up to the end
// of the data). True when the data ended before to (a Ctrl-Z, a read that failed, the end of
// the file) or a key cancelled the run.
bool tallyRange(FileTally& t, dos::Stream* file, int64_t from, int64_t to) {
    const int fd = dos::descriptorOf(file);
    unsigned char* const buffer = blockBuffer();
    for (int64_t at = from; to < 0 || at < to;) {
        const size_t want = to < 0
                                ? tally::kBlockMax
                                : static_cast<size_t>(std::min<int64_t>(to - at, tally::kBlockMax));
        const ssize_t n = dos::readAt(fd, buffer, want, static_cast<off_t>(at));
        if (n < 0) dos::noteReadError(file, errno);
        if (n <= 0 || tallyBlock(t, buffer, static_cast<size_t>(n))) return true;
        at += n;
    }
    return false;
}

// A piece tallied ahead joined to t, its polls made in order: the keyboard is asked at each
// run of them, and when a key is waiting the piece is tallied again here, from t, so that the
// key is taken at its poll and the totals and progress are those of that moment. True when
// the data ended in the piece (a read that failed is noted on the stream). A -u piece whose
// state at its start was out of the look-back's reach is tallied here, bytes [from, to). True
// too when a key cancelled the run.
bool joinTallied(FileTally& t, const tally::PieceResult& r, dos::Stream* file, int64_t from,
                 int64_t to) {
    if (r.unknownStart) return tallyRange(t, file, from, to);
    if (r.error != 0) dos::noteReadError(file, r.error);
    bool key = false;
    const int64_t last = tally::piecePolls(t.runChars + t.chars(), r, [&](int64_t, int64_t) {
        key = t.host->keyWaiting();
        return !key;
    });
    if (key) {
        tallyRange(t, file, from, r.end);
        return r.ended || t.cancelled;
    }
    tally::joinPiece(t.k, t.counts, r);
    if (t.unicode) tally::joinPiece(t.u, r);
    if (last >= 0) t.host->progress(last);
    return r.ended;
}

// A large file in slices on the pool, a few per thread ahead of the one joined.
void tallySliced(FileTally& t, tally::Pool& pool, dos::Stream* file, int64_t size) {
    const int fd = dos::descriptorOf(file);
    const int64_t slice = tally::threading().sliceBytes;
    const int64_t count = (size + slice - 1) / slice;
    // Four slices a thread are handed out ahead of the one joined: with two, the threads ran out
    // of slices while the walk's thread tallied one of its own, and slept and were woken again.
    const int64_t window = std::min<int64_t>(count, 4 * pool.threads());
    // Every job handed out is dropped or waited for before the descriptor may be closed: at
    // the end, and at an Esc (cancelTally).
    struct Out : SliceRing {
        ~Out() {
            stop();
            slicesOut = nullptr;
        }
    } ring;
    ring.jobs = std::make_unique<tally::SliceJob[]>(static_cast<size_t>(window));
    ring.size = window;
    slicesOut = &ring;
    const auto submit = [&](int64_t i) {
        tally::SliceJob& job = ring.jobs[i % window];
        job.fd = fd;
        job.from = i * slice;
        job.to = i + 1 == count ? -1 : (i + 1) * slice;
        job.size = size;
        job.unicode = t.unicode;
        pool.submit(job, true);
    };
    for (int64_t i = 0; i < window; ++i) submit(i);
    for (int64_t i = 0; i < count; ++i) {
        tally::SliceJob& job = ring.jobs[i % window];
        // Slices not started yet are tallied here while this one is not done.
        while (!job.finished() && pool.helpOne(blockBuffer())) {
        }
        job.wait();
        if (joinTallied(t, job.r, file, job.from, job.to)) return;
        if (i + window < count) submit(i + window);
    }
}

// The file the read-ahead opened for the walk, with its counts when it tallied it whole.
struct Opened {
    const dos::Stream* stream = nullptr;
    bool tallied = false;
    tally::PieceResult r{};
    unsigned char head[4] = {};
    size_t headLength = 0;
    // Set when r is the tally of the text a reader made of it, not of its bytes.
    std::unique_ptr<tally::AheadNote> note;
};
Opened opened;

}  // namespace

bool headTalliedAhead(const dos::Stream* file, const unsigned char** data, size_t* length) {
    if (file == nullptr || file != opened.stream || !opened.tallied) return false;
    *data = opened.head;
    *length = opened.headLength;
    return true;
}

std::unique_ptr<tally::AheadNote> takeAheadNote(const dos::Stream* file, tally::PieceResult* r) {
    if (file == nullptr || file != opened.stream || !opened.tallied || !opened.note) return nullptr;
    *r = opened.r;
    return std::move(opened.note);
}

dos::Stream* openMatch(const char* name, std::string_view upcoming, bool unicode,
                       const tally::AheadReader* reader) {
    opened.stream = nullptr;
    opened.note.reset();
    if (tally::threading().threads <= 1 || tally::threading().aheadFiles <= 0)
        return dos::fopenEntry(name);
    tally::ReadAhead& ahead = tally::readAhead();
    const dos::DirRef here = dos::curdirRef(0);
    tally::AheadJob* job = ahead.take(here, name, true, unicode, reader, blockBuffer());
    if (job == nullptr) {
        // The threads start only when there is something to read ahead.
        if (upcoming.empty())
            ahead.clear();
        else
            ahead.restart(*tally::runPool(), here, upcoming, true, unicode, reader);
        return tally::openForWalk(ahead, name);
    }
    tally::Pool* pool = tally::runPool();
    const int fd = job->fd;
    const int64_t size = job->size;
    opened.tallied = job->tallied;
    if (job->tallied) {
        opened.r = job->r;
        std::memcpy(opened.head, job->head, sizeof opened.head);
        opened.headLength = job->headLength;
        opened.note = std::move(job->note);
    }
    job->note.reset();
    job->fd = -1;
    ahead.refill(*pool);
    // A failed open is tried again as the walk makes it, for the same result and errno.
    if (fd < 0) return tally::openForWalk(ahead, name);
    dos::Stream* s = dos::adoptRead(fd, static_cast<off_t>(size), tally::closeOnPool);
    opened.stream = s;
    return s;
}

namespace {

// The end of a -u file's data: a sequence it ended in is flushed, its bytes characters of
// their own. Returns whether the file ends in a word.
bool endUnicode(FileTally& t) {
    static tally::BlockPolls polls;
    const FileTally before = t;
    polls.size = 0;
    tally::unicodeEnd(t.u, polls);
    if (polls.size > 0) blockPolls(t, before, nullptr, 0, polls);
    return tally::endsInWord(t.u);
}

}  // namespace

tally::FileCounts tallySource(tally::Source* source, int64_t runChars, tally::TallyHost& host,
                              bool unicode) {
    dos::Stream* const file = source != nullptr ? source->file() : nullptr;
    // A tally of the text a reader made is never taken for the file's bytes.
    const bool tallied = file != nullptr && file == opened.stream && opened.tallied && !opened.note;
    opened.stream = nullptr;
    opened.note.reset();
    FileTally t;
    startTally(t, runChars, host, unicode);
    // The poll before the file.
    if (host.keyWaiting() && host.takeKey()) return {countsOf(t), true};
    if (source == nullptr) return {countsOf(t), false};
    const int64_t size = file != nullptr ? dos::sizeAtOpen(file) : 0;
    tally::Pool* pool =
        file != nullptr && size >= tally::threading().slicedFrom ? tally::runPool() : nullptr;
    if (tallied) {
        joinTallied(t, opened.r, file, 0, -1);
    } else if (pool != nullptr) {
        tallySliced(t, *pool, file, size);
    } else {
        const unsigned char* data = nullptr;
        size_t length = 0;
        while (source->nextBlock(&data, &length))
            if (tallyBlock(t, data, length)) break;
    }
    if (t.cancelled) return {countsOf(t), true};
    const bool endsInWord = unicode ? endUnicode(t) : tally::endsInWord(t.k.prev);
    if (t.cancelled) return {countsOf(t), true};
    counters::Counts counts = countsOf(t);
    counts[counters::kWords] += endsInWord;
    return {counts, false};
}

tally::FileCounts tallyFile(dos::Stream* file, int64_t runChars, tally::TallyHost& host,
                            bool unicode) {
    if (file == nullptr) return tallySource(nullptr, runChars, host, unicode);
    tally::FileSource source(file);
    return tallySource(&source, runChars, host, unicode);
}

bool joinTextAhead(const tally::PieceResult& r, int64_t runChars, tally::TallyHost& host,
                   bool unicode, tally::FileCounts* out) {
    FileTally t;
    startTally(t, runChars, host, unicode);
    // The poll before the file, then those of the text: at the first key waiting, the caller
    // counts the text again itself.
    if (host.keyWaiting()) return false;
    bool key = false;
    const int64_t last = tally::piecePolls(runChars, r, [&](int64_t, int64_t) {
        key = host.keyWaiting();
        return !key;
    });
    if (key) return false;
    tally::joinPiece(t.k, t.counts, r);
    if (unicode) tally::joinPiece(t.u, r);
    if (last >= 0) host.progress(last);
    const bool endsInWord = unicode ? endUnicode(t) : tally::endsInWord(t.k.prev);
    if (t.cancelled) {
        *out = {countsOf(t), true};
        return true;
    }
    counters::Counts counts = countsOf(t);
    counts[counters::kWords] += endsInWord;
    *out = {counts, false};
    return true;
}
