#include "platform/files/textfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/stream_sink.h"
#include "platform/files/textfile_testing.h"

namespace dos {

namespace {

// One read block is kept for the next stream: a run opens thousands of files one after another,
// and a fresh block each time costs a mapping, page faults and an unmapping.
unsigned char* gSpareBlock = nullptr;

void releaseBlock(unsigned char* block) {
    if (block == nullptr) return;
    if (gSpareBlock == nullptr)
        gSpareBlock = block;
    else
        std::free(block);
}

}  // namespace

struct Stream {
    int fd = -1;
    bool reading = false;
    // Reading: the block (page-aligned), the next byte to hand out, and whether the data has
    // ended for good (end of file or a read error).
    std::unique_ptr<unsigned char[], void (*)(unsigned char*)> in{nullptr, releaseBlock};
    size_t pos = 0;
    size_t len = 0;
    bool ended = false;
    // The file's size at the open and the bytes read so far: a short read that reaches the size
    // is the end, without a read that returns nothing.
    off_t size = 0;
    off_t offset = 0;
    int readError = 0;                  // the errno of a failed read
    void (*closeFd)(int fd) = nullptr;  // takes the descriptor at fclose, when set
    // Called while a read of a pipe or terminal waits for bytes (setReadWait).
    void (*wait)(void* context) = nullptr;
    void* waitContext = nullptr;
    // Writing: bytes waiting (already CR LF), and the printer when the stream is "PRN".
    std::string out;
    std::unique_ptr<detail::Sink> sink;
    bool failed = false;
};

}  // namespace dos

namespace {

// Large enough that a read's cost is the copy, small enough that the block stays in the cache
// while it is counted.
constexpr size_t kReadBlock = 128 * 1024;
constexpr size_t kPage = 4096;
constexpr size_t kWriteFlush = 64 * 1024;

dos::testing::WriteCalls calls = dos::testing::realWriteCalls();

// Every stream not yet closed.
std::vector<dos::Stream*> openStreams;

bool isPrinterName(const char* name) {
    return (name[0] == 'P' || name[0] == 'p') && (name[1] == 'R' || name[1] == 'r') &&
           (name[2] == 'N' || name[2] == 'n') && name[3] == '\0';
}

// How long a record waits for another process's lock on the file.
std::chrono::milliseconds lockWait = std::chrono::seconds(3);

// Writes all of data, continuing short writes and retrying EINTR. Returns 0 or the errno;
// *written (if given) counts the bytes that went out.
int writeAll(int fd, const char* data, size_t length, size_t* written = nullptr) {
    while (length > 0) {
        ssize_t n = calls.write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        length -= static_cast<size_t>(n);
        if (written) *written += static_cast<size_t>(n);
    }
    return 0;
}

// Takes the file's exclusive lock, retrying without blocking for at most lockWait: another run
// holds it only while it writes one record, but an outside holder may keep it for good.
// True when the lock is held.
bool lockBriefly(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;  // no locks on this file system
        if (std::chrono::steady_clock::now() >= deadline) return false;
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

// Removes the `written` bytes just appended, when they are still the end of the file: a line
// another process appended after them is never cut away (they then stay).
void cutBack(int fd, size_t written) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat now;
    if (end < static_cast<off_t>(written) || ::fstat(fd, &now) != 0 || now.st_size != end) return;
    calls.ftruncate(fd, end - static_cast<off_t>(written));
}

// The last byte of a file of `size` bytes open for writing only, read through a descriptor of
// its own; a line feed when it cannot be read.
char lastByte(int fd, off_t size) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int in = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char last = '\n';
    if (in >= 0) {
        if (::pread(in, &last, 1, size - 1) != 1) last = '\n';
        ::close(in);
    }
    return last;
}

// Appends text to out with every "\n" written as "\r\n".
void appendCrLf(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t nl = text.find('\n', i);
        if (nl == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, nl - i));
        out.append("\r\n");
        i = nl + 1;
    }
}

// Sends the waiting bytes on. Returns false on failure.
bool flush(dos::Stream* s) {
    if (s->out.empty()) return !s->failed;
    bool ok;
    if (s->sink)
        ok = s->sink->write(s->out.data(), s->out.size());
    else
        ok = writeAll(s->fd, s->out.data(), s->out.size()) == 0;
    s->out.clear();
    if (!ok) s->failed = true;
    return ok;
}

int put(dos::Stream* s, std::string_view text) {
    if (!s || s->reading) return -1;
    appendCrLf(s->out, text);
    if (s->out.size() >= kWriteFlush && !flush(s)) return -1;
    return 0;
}

// Reads the next block as it is in the file; false at the end of the file or on a read error,
// which end the data for good.
bool fillRaw(dos::Stream* s) {
    s->pos = s->len = 0;
    if (s->ended) return false;
    if (s->wait != nullptr) {
        // Until bytes come, the caller is called every tenth of a second.
        pollfd p{s->fd, POLLIN, 0};
        for (int r; (r = ::poll(&p, 1, 100)) <= 0;) {
            if (r < 0 && errno != EINTR) break;
            if (r == 0) s->wait(s->waitContext);
        }
    }
    ssize_t n;
    do {
        n = ::read(s->fd, s->in.get(), kReadBlock);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) s->readError = errno;
        s->ended = true;
        return false;
    }
    s->len = static_cast<size_t>(n);
    s->offset += n;
    // A size of 0 at the open says nothing (/proc files): such a file ends only at a read of 0.
    if (s->len < kReadBlock && s->size > 0 && s->offset >= s->size) s->ended = true;
    return true;
}

// Non-blocking, so that a FIFO or device never holds the open; then only regular files, on
// which the flag changes nothing, so it is left set.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// A descriptor just opened for reading kept only when it is a regular file: fd with its size,
// or -1 with errno (and fd closed).
int keepRegular(int fd, off_t* size) {
    if (fd < 0) return -1;
    struct stat st;
    int e = 0;
    if (::fstat(fd, &st) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e != 0) {
        ::close(fd);
        errno = e;
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// The read stream of a regular file's descriptor, which it then owns.
dos::Stream* readStream(int fd, off_t size) {
    auto* s = new dos::Stream;
    s->fd = fd;
    s->reading = true;
    s->size = size;
    unsigned char* block = std::exchange(dos::gSpareBlock, nullptr);
    if (block == nullptr)
        block = static_cast<unsigned char*>(std::aligned_alloc(kPage, kReadBlock));
    s->in.reset(block);
    if (!s->in) {
        ::close(fd);
        delete s;
        errno = ENOMEM;
        return nullptr;
    }
    return s;
}

dos::Stream* openRead(const char* name) {
    off_t size = 0;
    const int fd = keepRegular(dos::openFile(name, kReadFlags, 0), &size);
    return fd < 0 ? nullptr : readStream(fd, size);
}

dos::Stream* openWrite(const char* name, int flags) {
    if (isPrinterName(name)) {
        auto sink = dos::detail::openPrinterSink();
        if (!sink) return nullptr;
        auto* s = new dos::Stream;
        s->sink = std::move(sink);
        return s;
    }
    // Non-blocking so that a FIFO without a reader fails at once instead of hanging.
    int fd = dos::openFile(name, flags | O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    auto* s = new dos::Stream;
    s->fd = fd;
    return s;
}

}  // namespace

namespace dos {

Stream* fopen(const char* name, const char* mode) {
    if (!name || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string_view m(mode);
    Stream* s = nullptr;
    if (m == "r" || m == "rt")
        s = openRead(name);
    else if (m == "w" || m == "wt")
        s = openWrite(name, O_CREAT | O_TRUNC);
    else if (m == "wx" || m == "wtx")
        s = openWrite(name, O_CREAT | O_EXCL | O_APPEND);
    else if (m == "a" || m == "at")
        s = openWrite(name, O_CREAT | O_APPEND);
    else
        errno = EINVAL;
    if (s) openStreams.push_back(s);
    return s;
}

int openReadIn(const DirRef& dir, const char* name, off_t* size) {
    return keepRegular(openEntryIn(dir, name, kReadFlags), size);
}

Stream* adoptRead(int fd, off_t size, void (*close)(int fd)) {
    Stream* s = readStream(fd, size);
    if (s) {
        s->closeFd = close;
        openStreams.push_back(s);
    }
    return s;
}

Stream* fopenEntry(const char* name) {
    off_t size = 0;
    const int fd = openReadIn(curdirRef(0), name, &size);
    return fd < 0 ? nullptr : adoptRead(fd, size);
}

Stream* fopenExact(const char* path) {
    off_t size = 0;
    const int fd = keepRegular(::open(path, kReadFlags), &size);
    return fd < 0 ? nullptr : adoptRead(fd, size);
}

Stream* openStandardInput() {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? nullptr : adoptRead(fd, 0);
}

void setReadWait(Stream* s, void (*wait)(void* context), void* context) {
    if (!s || !s->reading) return;
    s->wait = wait;
    s->waitContext = context;
}

int descriptorOf(const Stream* s) {
    return s && s->reading ? s->fd : -1;
}

bool fileIdentity(const Stream* s, dev_t* dev, ino_t* ino) {
    struct stat st;
    if (!s || s->fd < 0 || ::fstat(s->fd, &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

bool readWholeFile(const Stream* s, std::string* bytes) {
    if (!s || s->fd < 0) {
        errno = EBADF;
        return false;
    }
    // The stream may be open for appending only: the file is opened again, as itself.
    const int fd = ::open(("/proc/self/fd/" + std::to_string(s->fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        bytes->append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

off_t sizeAtOpen(const Stream* s) {
    return s && s->reading ? s->size : 0;
}

ssize_t readAt(int fd, unsigned char* data, size_t length, off_t offset) {
    ssize_t n;
    do {
        n = ::pread(fd, data, length, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

int fclose(Stream* s) {
    if (!s) return 0;
    // A stream already closed (by closeAll in a trapped exit, say) is not closed twice.
    auto it = std::find(openStreams.begin(), openStreams.end(), s);
    if (it == openStreams.end()) return -1;
    openStreams.erase(it);
    int result = 0;
    if (!s->reading && !flush(s)) result = -1;
    if (s->sink && s->sink->close() != 0) result = -1;
    if (s->fd >= 0 && s->closeFd != nullptr)
        s->closeFd(s->fd);
    else if (s->fd >= 0 && ::close(s->fd) != 0)
        result = -1;
    delete s;
    return result;
}

long long bytesRead(const Stream* s) {
    return s->offset;
}

bool nextRawBlock(Stream* s, const unsigned char** data, size_t* length) {
    *length = 0;
    if (!s || !s->reading) return false;
    if (s->pos >= s->len && !fillRaw(s)) return false;
    *data = s->in.get() + s->pos;
    *length = s->len - s->pos;
    s->pos = s->len;
    return true;
}

bool peekRawBlock(Stream* s, const unsigned char** data, size_t* length) {
    *length = 0;
    if (!s || !s->reading) return false;
    if (s->pos >= s->len && !fillRaw(s)) return false;
    *data = s->in.get() + s->pos;
    *length = s->len - s->pos;
    return true;
}

int readError(Stream* s) {
    return s != nullptr ? s->readError : 0;
}

void noteReadError(Stream* s, int error) {
    if (s != nullptr && s->reading && s->readError == 0) s->readError = error;
}

int fprintf(Stream* s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return -1;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(n));
    return put(s, text) == 0 ? n : -1;
}

int fputs(const char* text, Stream* s) {
    return put(s, text);
}

int writeRecord(Stream* s, std::string_view record) {
    if (!s || s->reading) return EBADF;
    if (!flush(s)) return EIO;
    std::string bytes;
    appendCrLf(bytes, record);
    if (s->sink) return s->sink->write(bytes.data(), bytes.size()) ? 0 : EIO;
    // Runs ending at the same moment take turns. A lock not had in time (or no locks at all)
    // does not stop the record: the append is one write, which no other append cuts into.
    const bool locked = lockBriefly(s->fd);
    struct stat st;
    int e = 0;
    if (::fstat(s->fd, &st) != 0) {
        e = errno;
    } else {
        // A record never goes onto a line without its end (a record torn by an earlier failure
        // that could not be cut back): it then starts on a line of its own.
        if (S_ISREG(st.st_mode) && st.st_size > 0 && lastByte(s->fd, st.st_size) != '\n')
            bytes.insert(0, "\r\n");
        size_t written = 0;
        e = writeAll(s->fd, bytes.data(), bytes.size(), &written);
        if (e == 0 && calls.fsync(s->fd) != 0 && errno != EINVAL && errno != EROFS) e = errno;
        // Leave no torn line, with the lock or without it: the bytes are cut only while they are
        // still the end of the file (devices have nothing to cut).
        if (e != 0 && written > 0 && S_ISREG(st.st_mode)) cutBack(s->fd, written);
    }
    if (locked) ::flock(s->fd, LOCK_UN);
    return e;
}

void closeAll() {
    while (!openStreams.empty()) fclose(openStreams.back());
}

}  // namespace dos

namespace dos::testing {

WriteCalls realWriteCalls() {
    return WriteCalls{[](int fd, const void* d, size_t n) { return ::write(fd, d, n); },
                      [](int fd) { return ::fsync(fd); },
                      [](int fd, off_t n) { return ::ftruncate(fd, n); }};
}

void setWriteCalls(const WriteCalls& c) {
    WriteCalls real = realWriteCalls();
    calls.write = c.write ? c.write : real.write;
    calls.fsync = c.fsync ? c.fsync : real.fsync;
    calls.ftruncate = c.ftruncate ? c.ftruncate : real.ftruncate;
}

void useRealWriteCalls() {
    calls = realWriteCalls();
}

void setLockWait(std::chrono::milliseconds wait) {
    lockWait = wait;
}

}  // namespace dos::testing
