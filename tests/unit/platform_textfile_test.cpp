#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "platform/files/textfile_testing.h"
#include "support/test_printer.h"

namespace fs = std::filesystem;

namespace {

class TextFile : public ::testing::Test {
  protected:
    void SetUp() override {
        start_ = fs::current_path();
        std::string t = (fs::temp_directory_path() / "wm-text-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        root_ = fs::canonical(t);
        fs::current_path(root_);
    }
    void TearDown() override {
        dos::closeAll();
        dos::testing::useRealWriteCalls();
        dos::testing::setLockWait(std::chrono::seconds(3));
        dos::testing::usePrintService();
        fs::current_path(start_);
        fs::remove_all(root_);
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) {
        std::ifstream in(root_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path start_;
    fs::path root_;
};

TEST_F(TextFile, RawBlocksAreTheFileAsStoredInPageAlignedBlocks) {
    std::string bytes;
    for (int i = 0; bytes.size() < 400'000; ++i) bytes += "line\r\n\x1a" + std::to_string(i);
    put("raw.txt", bytes);
    dos::Stream* s = dos::fopen("raw.txt", "r");
    ASSERT_NE(s, nullptr);
    std::string got;
    const unsigned char* data;
    size_t n;
    while (dos::nextRawBlock(s, &data, &n)) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 4096, 0u);
        got.append(reinterpret_cast<const char*>(data), n);
    }
    EXPECT_EQ(got, bytes);
    EXPECT_FALSE(dos::nextRawBlock(s, &data, &n));
    dos::fclose(s);
}

// A file changed while it is read is read until a read finds its end: cut shorter, it ends
// where it now ends; grown, what was appended is read too. Once the end has been found, what is
// appended later is not read.
TEST_F(TextFile, AFileChangedWhileReadIsReadToTheEndTheReadsFind) {
    struct Case {
        const char* name;
        size_t size;
        std::function<void(const fs::path&)> change;
        size_t total;
    } cases[] = {
        {"shrinks", 1'000'000, [](const fs::path& p) { fs::resize_file(p, 300'000); }, 300'000},
        {"grows", 300'000,
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary | std::ios::app) << std::string(100'000, 'b');
         },
         400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("changed.txt", std::string(c.size, 'a'));
        dos::Stream* s = dos::fopen("changed.txt", "r");
        ASSERT_NE(s, nullptr);
        const unsigned char* data;
        size_t n, total = 0;
        ASSERT_TRUE(dos::nextRawBlock(s, &data, &n));
        total += n;
        c.change(root_ / "changed.txt");
        while (dos::nextRawBlock(s, &data, &n)) total += n;
        EXPECT_EQ(total, c.total);
        std::ofstream(root_ / "changed.txt", std::ios::binary | std::ios::app) << "late";
        EXPECT_FALSE(dos::nextRawBlock(s, &data, &n));
        dos::fclose(s);
    }
}

TEST_F(TextFile, ReadingRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(root_ / "dir");
    struct Case {
        const char* name;
        int err;
    } cases[] = {{"fifo", EINVAL}, {"dir", EISDIR}, {"missing.txt", ENOENT}, {"Q:\\X", ENOENT}};
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(dos::fopen(c.name, "r"), nullptr) << c.name;  // a FIFO must not block here
        EXPECT_EQ(errno, c.err) << c.name;
    }
    EXPECT_EQ(dos::fopen("x", "rw"), nullptr);
    EXPECT_EQ(dos::fclose(nullptr), 0);
}

TEST_F(TextFile, WriteModes) {
    dos::Stream* s = dos::fopen("OUT.TXT", "wt");
    ASSERT_NE(s, nullptr);
    dos::fputs("one\n", s);
    EXPECT_EQ(dos::fprintf(s, "%d|%-4s|\n\n", 42, "ab"), 10);
    EXPECT_EQ(dos::fclose(s), 0);
    EXPECT_EQ(get("OUT.TXT"), "one\r\n42|ab  |\r\n\r\n");

    // "wx" never touches an existing file, names resolved case-insensitively.
    errno = 0;
    EXPECT_EQ(dos::fopen("out.txt", "wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(get("OUT.TXT"), "one\r\n42|ab  |\r\n\r\n");

    s = dos::fopen("out.txt", "at");
    ASSERT_NE(s, nullptr);
    dos::fputs("more\n", s);
    dos::fclose(s);
    EXPECT_EQ(get("OUT.TXT"), "one\r\n42|ab  |\r\n\r\nmore\r\n");

    s = dos::fopen("NEW.TXT", "wtx");
    ASSERT_NE(s, nullptr);
    dos::fclose(s);
    EXPECT_TRUE(fs::exists(root_ / "NEW.TXT"));

    s = dos::fopen("Out.Txt", "w");
    ASSERT_NE(s, nullptr);
    dos::fclose(s);
    EXPECT_EQ(get("OUT.TXT"), "");

    // A link to a missing file is no file: "wx" creates the file it names. A link into a
    // missing directory cannot be created; a link to a file exists.
    fs::create_symlink("made.log", root_ / "LINK.LOG");
    fs::create_symlink("nodir/made.log", root_ / "BAD.LOG");
    fs::create_symlink("OUT.TXT", root_ / "GOOD.LOG");
    s = dos::fopen("LINK.LOG", "wx");
    ASSERT_NE(s, nullptr);
    dos::fputs("via link\n", s);
    dos::fclose(s);
    EXPECT_EQ(get("made.log"), "via link\r\n");
    errno = 0;
    EXPECT_EQ(dos::fopen("BAD.LOG", "wx"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(root_ / "nodir"));
    errno = 0;
    EXPECT_EQ(dos::fopen("GOOD.LOG", "wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);

    // A new file in an existing directory given in another case.
    fs::create_directory(root_ / "Logs");
    s = dos::fopen("LOGS\\Day.Log", "a");
    ASSERT_NE(s, nullptr);
    dos::fclose(s);
    EXPECT_TRUE(fs::exists(root_ / "Logs" / "Day.Log"));
}

TEST_F(TextFile, CloseAllFlushesEveryOpenStream) {
    dos::Stream* a = dos::fopen("a.txt", "wt");
    dos::Stream* b = dos::fopen("b.txt", "at");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    dos::fputs("pending\n", a);
    dos::fprintf(b, "%s", "x");
    dos::closeAll();
    EXPECT_EQ(get("a.txt"), "pending\r\n");
    EXPECT_EQ(get("b.txt"), "x");
    EXPECT_EQ(dos::fclose(a), -1);  // already closed: no second close
}

TEST_F(TextFile, PrinterNameOpensThePrinter) {
    std::string printed;
    dos::testing::capturePrinter(&printed);
    dos::Stream* s = dos::fopen("prn", "wt");
    ASSERT_NE(s, nullptr);
    dos::fputs("line\n\f", s);
    EXPECT_EQ(dos::fclose(s), 0);
    EXPECT_EQ(printed, "line\r\n\f");
    EXPECT_FALSE(fs::exists(root_ / "prn"));

    dos::testing::failPrinter();
    EXPECT_EQ(dos::fopen("PRN", "wt"), nullptr);
}

// Scripted write faults: each call of write takes the next step. Rival: another run appends its
// own line to the log now (or, if the log is locked, as soon as this record is done), then this
// write fails with ENOSPC. Intruder: a program that takes no lock appends its line now, then this
// write fails with ENOSPC.
struct Fault {
    enum Step { Real, Eintr, Enospc, Half, Rival, Intruder } steps[4];
};

TEST_F(TextFile, WriteRecordIsWholeOrNotAtAll) {
    const std::string old = "old line\r\n";
    const std::string record = "2026-01-02 record of a run\n";
    const std::string written = "2026-01-02 record of a run\r\n";
    const std::string intruderLine = "a line of a program that takes no lock\r\n";
    struct Case {
        const char* what;
        Fault script;
        int result;
        bool appended;
        int fsyncError = 0;      // what fsync fails with, or 0
        std::string after = "";  // the log afterwards, when neither old nor old + the record
    } cases[] = {
        {"one write", {{Fault::Real}}, 0, true},
        {"EINTR retried", {{Fault::Eintr, Fault::Real}}, 0, true},
        {"short write continued", {{Fault::Half, Fault::Real}}, 0, true},
        {"disk full", {{Fault::Enospc}}, ENOSPC, false},
        {"short write then disk full", {{Fault::Half, Fault::Enospc}}, ENOSPC, false},
        {"disk full while another run appends", {{Fault::Half, Fault::Rival}}, ENOSPC, false},
        {"written whole, then the flush to the disk fails", {{Fault::Real}}, EIO, false, EIO},
        {"flush not supported by the file system", {{Fault::Real}}, 0, true, EINVAL},
        // The part written is no longer the end of the file: it stays, and so does the line.
        {"disk full after a line of a program without the lock",
         {{Fault::Half, Fault::Intruder}},
         ENOSPC,
         false,
         0,
         old + written.substr(0, written.size() / 2) + intruderLine},
    };
    const std::string rivalLine = "the line of another run\r\n";
    for (const Case& c : cases) {
        put("LOG.TXT", old);
        int call = 0, fsyncs = 0;
        bool rivalWaits = false;
        auto rivalAppends = [&] {
            std::ofstream(root_ / "LOG.TXT", std::ios::binary | std::ios::app) << rivalLine;
        };
        dos::testing::WriteCalls calls = dos::testing::realWriteCalls();
        auto real = calls.write;
        calls.write = [&](int fd, const void* d, size_t n) -> ssize_t {
            switch (c.script.steps[std::min(call++, 3)]) {
                case Fault::Eintr:
                    errno = EINTR;
                    return -1;
                case Fault::Enospc:
                    errno = ENOSPC;
                    return -1;
                case Fault::Half:
                    return real(fd, d, n / 2);
                case Fault::Rival: {
                    const int other = ::open((root_ / "LOG.TXT").c_str(), O_RDONLY);
                    rivalWaits = ::flock(other, LOCK_EX | LOCK_NB) != 0;
                    if (!rivalWaits) rivalAppends();
                    ::close(other);
                    errno = ENOSPC;
                    return -1;
                }
                case Fault::Intruder:
                    std::ofstream(root_ / "LOG.TXT", std::ios::binary | std::ios::app)
                        << intruderLine;
                    errno = ENOSPC;
                    return -1;
                case Fault::Real:
                    break;
            }
            return real(fd, d, n);
        };
        calls.fsync = [&](int) {
            ++fsyncs;
            errno = c.fsyncError;
            return c.fsyncError != 0 ? -1 : 0;
        };
        dos::testing::setWriteCalls(calls);

        dos::Stream* s = dos::fopen("log.txt", "at");
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(dos::writeRecord(s, record), c.result) << c.what;
        dos::fclose(s);
        dos::testing::useRealWriteCalls();
        const bool rival = c.script.steps[1] == Fault::Rival;
        if (rivalWaits) rivalAppends();
        const std::string after =
            !c.after.empty() ? c.after
                             : (c.appended ? old + written : old) + (rival ? rivalLine : "");
        EXPECT_EQ(get("LOG.TXT"), after) << c.what;
        EXPECT_EQ(fsyncs, c.appended || c.fsyncError != 0 ? 1 : 0) << c.what;
    }
}

// A lock another process keeps is waited for only briefly; the record is written all the same.
// A write that then fails is cut back while its bytes are still the end of the file, and left as
// it is once another line follows them.
TEST_F(TextFile, LockHeldElsewhereDelaysTheRecordOnlyBriefly) {
    put("LOG.TXT", "old\r\n");
    const int holder = ::open((root_ / "LOG.TXT").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    dos::testing::setLockWait(std::chrono::milliseconds(50));

    dos::Stream* s = dos::fopen("LOG.TXT", "at");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dos::writeRecord(s, "first\n"), 0);
    dos::fclose(s);
    EXPECT_EQ(get("LOG.TXT"), "old\r\nfirst\r\n");

    auto real = dos::testing::realWriteCalls();
    int call = 0;
    int truncates = 0;
    dos::testing::setWriteCalls({[&](int fd, const void* d, size_t n) -> ssize_t {
                                     if (call++ == 0)
                                         return real.write(fd, d, std::min<size_t>(n, 3));
                                     std::ofstream(root_ / "LOG.TXT", std::ios::app) << "rival\r\n";
                                     errno = ENOSPC;
                                     return -1;
                                 },
                                 nullptr,
                                 [&](int fd, off_t n) {
                                     ++truncates;
                                     return real.ftruncate(fd, n);
                                 }});
    s = dos::fopen("LOG.TXT", "at");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dos::writeRecord(s, "second\n"), ENOSPC);
    dos::fclose(s);
    EXPECT_EQ(truncates, 0);
    EXPECT_EQ(get("LOG.TXT"), "old\r\nfirst\r\nsecrival\r\n");

    // Without the lock and with nothing after it, the part written is cut back.
    put("LOG.TXT", "old\r\n");
    call = 0;
    dos::testing::setWriteCalls({[&](int fd, const void* d, size_t n) -> ssize_t {
                                     if (call++ == 0)
                                         return real.write(fd, d, std::min<size_t>(n, 3));
                                     errno = ENOSPC;
                                     return -1;
                                 },
                                 nullptr, nullptr});
    s = dos::fopen("LOG.TXT", "at");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dos::writeRecord(s, "third\n"), ENOSPC);
    dos::fclose(s);
    EXPECT_EQ(get("LOG.TXT"), "old\r\n");
    ::close(holder);
}

// A record always starts a line: after a file that does not end in a line feed (a record torn
// by a failure that could not be cut back), it comes after CR LF.
TEST_F(TextFile, RecordStartsALineOfItsOwn) {
    struct Case {
        std::string before, after;
    } cases[] = {
        {"", "rec\r\n"},
        {"old\r\n", "old\r\nrec\r\n"},
        {"lf only\n", "lf only\nrec\r\n"},
        {"Mo12Da24Yr2026Hr2", "Mo12Da24Yr2026Hr2\r\nrec\r\n"},
        {"old\r\nCR alone\r", "old\r\nCR alone\r\r\nrec\r\n"},
    };
    for (const Case& c : cases) {
        put("LOG.TXT", c.before);
        dos::Stream* s = dos::fopen("LOG.TXT", "at");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(dos::writeRecord(s, "rec\n"), 0);
        dos::fclose(s);
        EXPECT_EQ(get("LOG.TXT"), c.after) << testing::PrintToString(c.before);
    }
}

TEST_F(TextFile, WriteRecordOnAFullDevice) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    dos::Stream* s = dos::fopen("/dev/full", "at");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dos::writeRecord(s, "record\n"), ENOSPC);
    dos::fclose(s);
}

}  // namespace
