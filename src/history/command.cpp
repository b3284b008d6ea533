#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/history.h"
#include "platform/files/dosfs.h"

namespace history {

namespace {

constexpr const char* kUsage = "usage: wordmill --history LOG [--csv]";

// A positive number from the environment, or 0.
int fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    return *end == '\0' && errno == 0 && n > 0 && n <= 100000 ? static_cast<int>(n) : 0;
}

ChartShape chartShape() {
    ChartShape shape;
    winsize ws{};
    const bool terminal = isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0;
    int width = fromEnvironment("COLUMNS");
    if (width == 0) width = terminal && ws.ws_col > 0 ? ws.ws_col : 80;
    int height = fromEnvironment("LINES");
    if (height == 0) height = terminal && ws.ws_row > 0 ? ws.ws_row : 24;
    shape.width = width;
    // Room for the heading above and the prompt below.
    shape.rows = std::max(1, height - 2);
    std::setlocale(LC_CTYPE, "");
    shape.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return shape;
}

// The whole file, found as -o finds its file: upper-cased, then each component matched exactly
// or regardless of case. False with errno set when it cannot be read.
bool readLogFile(const std::string& name, std::string& bytes) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string host = dos::hostPath(upper.c_str());
    if (host.empty()) {
        errno = ENOENT;
        return false;
    }
    // Non-blocking, so that a FIFO cannot hang the open; only regular files are read.
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

int historyMain(int argc, char** argv) {
    bool asCsv = false;
    const char* name = nullptr;
    int names = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--csv") == 0)
            asCsv = true;
        else
            name = argv[i], ++names;
    }
    if (names != 1 || *name == '\0') {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }

    std::string bytes;
    if (!readLogFile(name, bytes)) {
        const char* why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        std::fprintf(stderr, "wordmill: %s: %s\n", name, why);
        return 1;
    }
    const Log log = parseLog(bytes);
    for (size_t line : log.badLines)
        std::fprintf(stderr, "wordmill: %s: line %zu is not a statistics record, skipped\n", name,
                     line);
    if (log.records.empty()) {
        std::fprintf(stderr, "wordmill: %s: no statistics record\n", name);
        return 1;
    }

    const std::string out =
        asCsv ? csv(log.records)
              : table(log.records) + summary(log.records) + chart(log.records, chartShape());
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr, "wordmill: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace history
