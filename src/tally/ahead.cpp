#include "tally/ahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/dirsearch.h"
#include "platform/files/textfile.h"
#include "tally/kernels.h"

namespace tally {

namespace {

constexpr size_t kMaxAhead = 256;
// Files the walk finds read ahead in a row before fewer threads read ahead.
constexpr int kReadyToNarrow = 256;

// A descriptor read with pread; a cancelled job reads nothing more.
struct DescriptorSource final : ByteSource {
    DescriptorSource(int f, const Job& j) : fd(f), job(j) {}
    int64_t readAt(unsigned char* data, size_t length, int64_t offset) override {
        if (job.cancelled()) {
            errno = ECANCELED;
            return -1;
        }
        return dos::readAt(fd, data, length, static_cast<off_t>(offset));
    }
    int fd;
    const Job& job;
};

}  // namespace

void SliceJob::run(unsigned char* buffer) {
    DescriptorSource src(fd, *this);
    if (unicode)
        tallyUnicodePiece(runKernel().unicode, src, from, to, size, buffer, r);
    else
        tallyPiece(runKernel().block, src, from, to, size, buffer, r);
}

void AheadJob::run(unsigned char* buffer) {
    off_t at = 0;
    fd = dos::openReadIn(dir, name.c_str(), &at);
    if (fd < 0) return;
    size = at;
    if (!tally || size >= threading().slicedFrom) return;  // the walk reads it itself
    const auto stop = [this](bool expanded) {
        if (expanded) expanding.store(true, std::memory_order_relaxed);
        return cancelled();
    };
    // A file its name gives to a reader is read as text at once; one that shows itself a
    // document by its first bytes, after them.
    if (reader != nullptr && reader->wants(name, nullptr, 0)) {
        note = reader->read(fd, name, nullptr, 0, unicode, buffer, r, stop);
        // The walk's stream reads the descriptor from its start, as a reader found it.
        ::lseek(fd, 0, SEEK_SET);
        if (note) {
            const ssize_t n = dos::readAt(fd, head, sizeof head, 0);
            headLength = n > 0 ? static_cast<size_t>(n) : 0;
            tallied = !cancelled();
            return;
        }
    }
    DescriptorSource src(fd, *this);
    if (unicode)
        tallyUnicodePiece(runKernel().unicode, src, 0, -1, size, buffer, r);
    else
        tallyPiece(runKernel().block, src, 0, -1, size, buffer, r);
    // A file of one block was read whole into the buffer: its first bytes are there; a larger
    // one's are read again, on this thread.
    if (size <= static_cast<int64_t>(kBlockMax)) {
        headLength = static_cast<size_t>(std::min<int64_t>(size, sizeof head));
        std::memcpy(head, buffer, headLength);
    } else {
        const ssize_t n = dos::readAt(fd, head, sizeof head, 0);
        headLength = n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (reader != nullptr && !cancelled() && reader->wants(name, head, headLength)) {
        PieceResult text{};
        note = reader->read(fd, name, head, headLength, unicode, buffer, text, stop);
        ::lseek(fd, 0, SEEK_SET);
        if (note) r = text;
    }
    tallied = !cancelled();
}

AheadJob* ReadAhead::take(const dos::DirRef& here, const char* name, bool tally, bool unicode,
                          const AheadReader* reader, unsigned char* buffer) {
    taken_ = nullptr;
    if (queued_ == 0 || here.drive != dir_.drive || tally != tally_ || unicode != unicode_ ||
        reader != reader_ || !sameDirectory(here))
        return nullptr;
    // Names the walk passed over (a plain name that turned out missing, a directory, left out)
    // are dropped up to the one it reached; a name not queued at all starts the read-ahead again.
    if (ring_[head_].name != name) {
        size_t k = 1;
        while (k < queued_ && ring_[(head_ + k) % capacity_].name != name) ++k;
        if (k == queued_) return nullptr;
        while (k-- > 0) {
            drop(ring_[head_]);
            head_ = (head_ + 1) % capacity_;
            --queued_;
        }
    }
    AheadJob& job = ring_[head_];
    // A document still expanding its XML may take long: read here, the keyboard is asked.
    if (!job.finished() && job.expanding.load(std::memory_order_relaxed)) job.cancel();
    // The walk has caught up with the threads: it reads this file itself (as one thread does)
    // while they go on with those after it, rather than wait for one of them to start it.
    if (!job.finished() && pool_->withdraw(job)) {
        job.fd = -1;
        job.tallied = false;
    }
    if (!job.finished()) {
        // The walk waits for a thread. When every thread may read ahead, it reads those after
        // this one that none has started yet; otherwise, when it has to sleep (they wait for
        // the disk, say), another thread reads ahead too.
        readyInARow_ = 0;
        if (pool_->laterAtMost()) {
            for (size_t k = 1; k < queued_ && !job.finished(); ++k) {
                AheadJob& later = ring_[(head_ + k) % capacity_];
                if (later.finished() || !pool_->withdraw(later)) continue;
                later.reader = nullptr;
                later.run(buffer);
            }
        }
        if (job.wait()) pool_->widenLater();
    } else if (++readyInARow_ == kReadyToNarrow) {
        // Files found read long enough: fewer threads read ahead.
        pool_->narrowLater();
        readyInARow_ = 0;
    }
    head_ = (head_ + 1) % capacity_;
    --queued_;
    taken_ = &job;
    return taken_;
}

void ReadAhead::restart(Pool& pool, const dos::DirRef& here, std::string_view upcoming, bool tally,
                        bool unicode, const AheadReader* reader) {
    clear();
    pool_ = &pool;
    dir_ = here;
    tally_ = tally;
    unicode_ = unicode;
    reader_ = reader;
    names_.assign(upcoming);
    next_ = 0;
    const size_t depth = std::min({static_cast<size_t>(threading().aheadFiles), kMaxAhead, limit_});
    if (capacity_ != depth + 1) {
        // One slot more than the depth: the job handed out by take is still read while the
        // others are queued.
        capacity_ = depth + 1;
        ring_ = std::make_unique<AheadJob[]>(capacity_);
    }
    head_ = 0;
    refill(pool);
}

void ReadAhead::refill(Pool& pool) {
    // Topped up half a ring at a time, so that the threads are woken once for many files.
    if (queued_ > (capacity_ - 1) / 2) return;
    Job* batch[kMaxAhead];
    size_t count = 0;
    while (queued_ + 1 < capacity_ && next_ < names_.size()) {
        const size_t end = names_.find('\0', next_);
        const size_t stop = end == std::string::npos ? names_.size() : end;
        AheadJob& job = ring_[(head_ + queued_) % capacity_];
        job.dir = dir_;
        job.name.assign(names_, next_, stop - next_);
        job.tally = tally_;
        job.unicode = unicode_;
        job.reader = reader_;
        job.fd = -1;
        job.size = 0;
        job.tallied = false;
        job.headLength = 0;
        job.note.reset();
        job.expanding.store(false, std::memory_order_relaxed);
        next_ = stop + 1;
        ++queued_;
        batch[count++] = &job;
    }
    pool.submit(batch, count, false);
}

bool ReadAhead::sameDirectory(const dos::DirRef& here) {
    if (here.dir == dir_.dir) return true;
    if (!here.dir || !dir_.dir) return false;
    // The same directory reached again by another search, held open anew.
    struct stat st;
    if (!dirIdKnown_) {
        if (::fstat(dos::descriptorOf(dir_), &st) != 0) return false;
        dirDev_ = st.st_dev;
        dirIno_ = st.st_ino;
        dirIdKnown_ = true;
    }
    return ::fstat(dos::descriptorOf(here), &st) == 0 && st.st_dev == dirDev_ &&
           st.st_ino == dirIno_;
}

void ReadAhead::drop(AheadJob& job) {
    if (!job.finished() && !pool_->withdraw(job)) {
        job.cancel();
        job.wait();
    }
    if (job.fd >= 0) ::close(job.fd);
    job.fd = -1;
    job.note.reset();
    job.dir = dos::DirRef{};
}

void ReadAhead::clear() {
    taken_ = nullptr;
    for (size_t k = 0; k < queued_; ++k) ring_[(head_ + k) % capacity_].cancel();
    for (size_t k = 0; k < queued_; ++k) {
        AheadJob& job = ring_[(head_ + k) % capacity_];
        job.wait();
        if (job.fd >= 0) ::close(job.fd);
        job.fd = -1;
        job.note.reset();
        job.dir = dos::DirRef{};
    }
    queued_ = 0;
    head_ = 0;
    // The read-ahead ends with the directory: the process holds no descriptor of it any more.
    closeHandedOver();
    names_.clear();
    next_ = 0;
    dir_ = dos::DirRef{};
    dirIdKnown_ = false;
}

void ReadAhead::giveBack() {
    // The depth at which the open failed, halved: the descriptors the process has to spare.
    limit_ = std::max<size_t>(1, (capacity_ > 0 ? capacity_ - 1 : 0) / 2);
    AheadJob* const taken = taken_;
    clear();
    taken_ = taken;
}

dos::Stream* openForWalk(ReadAhead& ahead, const char* name) {
    dos::Stream* s = dos::fopenEntry(name);
    if (s == nullptr && errno == EMFILE) {
        closeHandedOver();
        ahead.giveBack();
        s = dos::fopenEntry(name);
    }
    return s;
}

ReadAhead& readAhead() {
    static ReadAhead ahead;
    return ahead;
}

}  // namespace tally
