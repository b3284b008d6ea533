#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cmdline/cmdline.h"
#include "history/history.h"
#include "platform/clock/clock.h"
#include "platform/files/dosfs.h"
#include "platform/process/process.h"
#include "platform/text/termtext.h"

namespace history {

namespace {

constexpr const char* kUsage =
    "usage: wordmill --history LOG [--runs | --days] [--goal=N] [--csv | --json]";

// Widths and heights beyond this are taken as this: no terminal has more cells in a line or
// rows on a screen, and a chart must not grow with a mistyped COLUMNS.
constexpr long kMostCells = 4096;

// A positive number from the environment, at most kMostCells; 0 when unset or not a number.
int fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n <= 0) return 0;
    return static_cast<int>(errno == ERANGE ? kMostCells : std::min(n, kMostCells));
}

Shape shapeOfOutput() {
    Shape shape;
    winsize ws{};
    const bool terminal = isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0;
    int width = fromEnvironment("COLUMNS");
    if (width == 0) width = terminal && ws.ws_col > 0 ? std::min<int>(ws.ws_col, kMostCells) : 80;
    int height = fromEnvironment("LINES");
    if (height == 0) height = terminal && ws.ws_row > 0 ? std::min<int>(ws.ws_row, kMostCells) : 40;
    shape.width = width;
    // Room for the heading above and the prompt below.
    shape.rows = std::max(1, height - 2);
    std::setlocale(LC_CTYPE, "");
    shape.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return shape;
}

// Today's date: the local date, or for tests the date in WORDMILL_TODAY (YYYY-MM-DD).
std::optional<DayNumber> today() {
    if (const char* fixed = std::getenv("WORDMILL_TODAY"); fixed != nullptr && *fixed != '\0') {
        int y = 0, m = 0, d = 0;
        char end = 0;
        if (std::strlen(fixed) != 10 || std::sscanf(fixed, "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3)
            return std::nullopt;
        const std::chrono::year_month_day ymd{std::chrono::year{y},
                                              std::chrono::month{static_cast<unsigned>(m)},
                                              std::chrono::day{static_cast<unsigned>(d)}};
        if (!ymd.ok()) return std::nullopt;
        return dayNumber(y, m, d);
    }
    dos::date d{};
    dos::time t{};
    dos::getdatetime(&d, &t);
    return dayNumber(d.da_year, d.da_mon, d.da_day);
}

// The whole file, found as -o finds its file: each component of the name as typed matched
// exactly, or else regardless of case. False with errno set when it cannot be read.
bool readLogFile(const std::string& name, std::string& bytes) {
    const std::string host = dos::hostPath(name.c_str());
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

int historyMain(const Options& q) {
    if (!q.usageError.empty()) {
        dos::reportFailure(termtext::safe(q.usageError) + "\n" + kUsage);
        return 2;
    }
    if (q.helpAsked) {
        std::printf("%s\nThe options may come in any order. See wordmill --help, man wordmill.\n",
                    kUsage);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::optional<DayNumber> now = today();
    if (!now) {
        dos::reportFailure("WORDMILL_TODAY is not a date of the form 2026-12-31");
        return 2;
    }

    const std::string name = termtext::safe(q.log);
    std::string bytes;
    if (!readLogFile(q.log, bytes)) {
        const char* why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        dos::reportFailure(name + ": " + why);
        return 1;
    }
    Log log = parseLog(bytes);
    bytes = std::string();
    for (size_t line : log.badLines)
        dos::reportNotice(name + ": line " + std::to_string(line) +
                          " is not a statistics record, skipped");
    if (log.records.empty()) {
        dos::reportFailure(name + ": no statistics record");
        return 1;
    }

    const Timeline p = timelineOf(std::move(log.records));
    std::string out;
    if (q.format == OutputFormat::csv) {
        out = q.days ? csvDays(p, q.goal, q.crlf) : csvRuns(p, q.crlf);
    } else if (q.format == OutputFormat::json) {
        out = json(p, summarize(p, *now, q.goal));
    } else {
        const Shape shape = shapeOfOutput();
        out = q.runs ? runTable(p, shape) : dayTable(p, q.goal, shape);
        out += summaryText(p, summarize(p, *now, q.goal));
        out += chart(p, shape);
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    if (std::fflush(stdout) != 0 || !written) {
        dos::reportFailure(std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace history
