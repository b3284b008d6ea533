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
    "usage: wordmill --history LOG [--runs | --days] [--goal=N]\n"
    "                [--csv [--crlf] | --json]\n"
    "                [--target=N [--deadline=YYYY-MM-DD] [--writing-days=mon,tue,...]]";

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
    // Text after the number, as in "80x", and text without any number both leave end short of the
    // terminator. Such a value counts as unset, so the caller falls back to the terminal.
    if (*end != '\0' || n <= 0) return 0;
    return static_cast<int>(errno == ERANGE ? kMostCells : std::min(n, kMostCells));
}

// The environment goes before the terminal's own size, and 80 by 40 stands in when neither gives
// one. Output into a pipe without COLUMNS and LINES thus has width 80 and 40 - 2 = 38 rows.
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
    // The user's locale is adopted only for the moment in which nl_langinfo reports its character
    // set. Going back to "C" keeps character handling elsewhere in the program independent of the
    // environment.
    std::setlocale(LC_CTYPE, "");
    shape.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return shape;
}

// Today's date: the local date, or for tests the date in WORDMILL_TODAY (YYYY-MM-DD).
std::optional<DayNumber> today() {
    if (const char* fixed = std::getenv("WORDMILL_TODAY"); fixed != nullptr && *fixed != '\0')
        return dateOf(fixed);
    dos::date d{};
    dos::time t{};
    dos::getdatetime(&d, &t);
    return dayNumber(d.da_year, d.da_mon, d.da_day);
}

// The target, its deadline and the writing days, from the options; or why they are wrong.
std::optional<std::string> planOf(const Options& q, Plan& plan) {
    plan.target = q.target;
    if (!q.deadline.empty()) {
        plan.deadline = dateOf(q.deadline);
        if (!plan.deadline) return "--deadline needs a date of the form 2026-12-31";
    }
    if (!q.writingDays.empty()) {
        const std::optional<std::array<bool, 7>> days = writingDaysOf(q.writingDays);
        if (!days) return "--writing-days needs days of the week such as mon,tue,thu or mon-fri";
        plan.writingDays = *days;
    }
    if (plan.target == 0 && (!q.deadline.empty() || !q.writingDays.empty()))
        return std::string(!q.deadline.empty() ? "--deadline" : "--writing-days") +
               " needs --target";
    return std::nullopt;
}

// The first few lines that are not records, on standard error as they are found; how many more
// there were once the log is read, so that a file that is no log does not flood the terminal.
struct BadLines {
    static constexpr size_t kShown = 5;
    const std::string& name;
    size_t count = 0;
    static void report(void* context, size_t line) {
        auto* self = static_cast<BadLines*>(context);
        if (++self->count > kShown) return;
        dos::reportNotice(self->name + ": line " + std::to_string(line) +
                          " is not a statistics record, skipped");
    }
    void end() const {
        if (count <= kShown) return;
        const size_t more = count - kShown;
        dos::reportNotice(name + ": " + std::to_string(more) +
                          (more == 1 ? " more line is not a statistics record, skipped"
                                     : " more lines are not statistics records, skipped"));
    }
};

// The records of the log, found as -o finds its file: each component of the name as typed
// matched exactly, or else regardless of case. The file is read in pieces, so that only its
// packed records are held. False with errno set when it cannot be read.
bool readLog(const std::string& name, const std::string& shownName, Records& records) {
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
    records.reserveFor(static_cast<size_t>(st.st_size));
    BadLines bad{shownName};
    LogReader reader(records, BadLines::report, &bad);
    std::string buf(size_t{1} << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        reader.feed(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    reader.end();
    bad.end();
    ::close(fd);
    return true;
}

}  // namespace

int historyMain(const Options& q) {
    Plan plan;
    std::optional<std::string> wrong;
    if (q.usageError.empty() && !q.helpAsked) wrong = planOf(q, plan);
    if (!q.usageError.empty() || wrong) {
        dos::reportFailure(termtext::safe(wrong ? *wrong : q.usageError) + "\n" + kUsage);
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
    Records records;
    if (!readLog(q.log, name, records)) {
        const char* why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        dos::reportFailure(name + ": " + why);
        return 1;
    }
    if (records.empty()) {
        dos::reportFailure(name + ": no statistics record");
        return 1;
    }

    const Timeline p = timelineOf(std::move(records));
    Output out(stdout);
    if (q.format == OutputFormat::csv) {
        if (q.days)
            csvDays(p, q.goal, plan, q.crlf, out);
        else
            csvRuns(p, q.crlf, out);
    } else if (q.format == OutputFormat::json) {
        json(p, summarize(p, *now, q.goal, plan), out);
    } else {
        const Shape shape = shapeOfOutput();
        if (q.runs)
            runTable(p, shape, out);
        else
            dayTable(p, q.goal, shape, out);
        const Summary s = summarize(p, *now, q.goal, plan);
        out += summaryText(p, s);
        out += chart(p, shape, &s);
    }
    if (!out.finish()) {
        dos::reportFailure(std::string("write error: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace history
