// Jobs of the pool over a file's descriptor: a slice of a large file, or a file of the walk
// opened and tallied whole before the walk reaches it.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "tally/piece.h"
#include "tally/pool.h"
#include "tally/tally.h"

namespace tally {

// Bytes [from, to) of an open file (to < 0: to its end) tallied on a pool thread.
struct SliceJob final : Job {
    int fd = -1;
    int64_t from = 0, to = -1, size = 0;
    bool unicode = false;  // with -u
    PieceResult r{};
    void run(unsigned char* buffer) override;
};

// A match of the walk, by its exact name in a directory held open: opened, and (with tally)
// tallied whole when it is smaller than a sliced file (with unicode, with -u).
struct AheadJob final : Job {
    dos::DirRef dir;
    std::string name;
    bool tally = true, unicode = false;
    const AheadReader* reader = nullptr;  // reads the files it wants as text, when set
    int fd = -1;                          // -1: the open failed (the walk opens it again itself)
    int64_t size = 0;
    bool tallied = false;
    PieceResult r{};
    // The file's first bytes, as the tally read them (a reader of the walk's tells a document by
    // them); headLength 0 when they were not read.
    unsigned char head[4] = {};
    size_t headLength = 0;
    // With tallied and a note, r is the tally of the text the reader made.
    std::unique_ptr<AheadNote> note;
    // Set once the reader has expanded a MiB of the file's XML: the walk that reaches the job
    // then drops it and reads the file itself, asking the keyboard as it goes.
    std::atomic<bool> expanding{false};
    void run(unsigned char* buffer) override;
};

// The matches after the walk's current one, opened and tallied ahead in the walk's order.
class ReadAhead {
  public:
    ReadAhead() = default;
    ~ReadAhead() { clear(); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The job of the next match when it is name in here, read ahead with tally and unicode as
    // asked, done; null otherwise. Jobs queued before name's are dropped (names the walk passed
    // over). A job no thread has started yet is taken back from the pool,
    // with nothing opened (fd -1): the walk reads that file itself rather than wait. While a
    // thread still reads it, the caller runs the jobs after it that none has started, with
    // buffer (kBlockMax bytes), as bytes only: a file their reader wants is read by the walk
    // itself, which asks the keyboard as it goes. The job stays valid until the next call of
    // any member.
    AheadJob* take(const dos::DirRef& here, const char* name, bool tally, bool unicode,
                   const AheadReader* reader, unsigned char* buffer);
    // Starts again with the names (each ended by a NUL) of the matches that follow, in here;
    // without tally they are only opened, with unicode they are tallied with -u.
    void restart(Pool& pool, const dos::DirRef& here, std::string_view upcoming, bool tally,
                 bool unicode, const AheadReader* reader = nullptr);
    // Queues matches up to the read-ahead depth.
    void refill(Pool& pool);
    // Drops every job (waiting for those running) and closes what they opened.
    void clear();
    // Whether any match is queued.
    bool holding() const { return queued_ > 0; }
    // The process has no descriptor left: every one held ahead is given back (clear), and fewer
    // files are held open ahead from then on.
    void giveBack();

  private:
    // Whether here is the directory the jobs read in (another reference to it counts).
    bool sameDirectory(const dos::DirRef& here);
    // Takes back or waits for a job the walk passed over and closes what it opened.
    void drop(AheadJob& job);

    Pool* pool_ = nullptr;  // the pool of the jobs queued
    dos::DirRef dir_;
    // dir_'s device and inode, once another reference has been compared with it.
    bool dirIdKnown_ = false;
    dev_t dirDev_ = 0;
    ino_t dirIno_ = 0;
    std::string names_;
    size_t next_ = 0;  // the first name not queued yet
    bool tally_ = true, unicode_ = false;
    const AheadReader* reader_ = nullptr;
    std::unique_ptr<AheadJob[]> ring_;
    size_t capacity_ = 0, head_ = 0, queued_ = 0;
    size_t limit_ = SIZE_MAX;    // the depth at most, lowered at each giveBack
    AheadJob* taken_ = nullptr;  // handed out by take, its slot free again at the next call
    int readyInARow_ = 0;        // files take found read without a sleep since the last one
};

// The walk's read-ahead, dropped when the pool changes.
ReadAhead& readAhead();

// Opens name in the current directory as the walk does (dos::fopenEntry). When the process has
// no descriptor left (EMFILE), ahead gives back those it holds and the open is tried again, so
// that with threads the walk opens every file that one thread opens.
dos::Stream* openForWalk(ReadAhead& ahead, const char* name);

}  // namespace tally
