// wordmill --report: the walk over the patterns without a screen, a row per file, the
// problems on standard error, a progress line while it runs, then the report on standard output.
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "counters/counters.h"
#include "platform/console/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "platform/text/termtext.h"
#include "report/report.h"
#include "statsfile/statsfile.h"
#include "tally/tally.h"
#include "walk/walk.h"

namespace report {

namespace {

// A usage error: the message and the pointer to --help on standard error, status 2.
int usage(const std::string& message) {
    dos::reportFailure(message + "\nTry 'wordmill --help' for more information.");
    return 2;
}

double seconds() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Set while a progress line stands on standard error, for the signal that ends the program.
volatile sig_atomic_t gProgressShown = 0;
constexpr char kEraseLine[] = "\r\033[K";

void eraseProgressAtSignal() {
    if (gProgressShown) {
        ssize_t ignored = ::write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
        (void)ignored;
    }
}

// The progress line on standard error when it is a terminal, once the report has run for half
// a second: files done, bytes read, their rate and the file being read; erased at the end.
// It is drawn before each file and, within a file, at the tally's progress count, which gives
// the characters read (the bytes of the file but its CRs and newlines). The report reads no key.
class Progress final : public tally::TallyHost {
  public:
    Progress() : enabled_(::isatty(STDERR_FILENO) == 1), start_(seconds()) {
        if (enabled_) dos::atSignalExit(eraseProgressAtSignal);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Before the file at path is read, with the run's characters so far.
    void at(const std::string& path, int64_t characters) {
        path_ = path;
        fileStart_ = characters;
        draw(bytes_);
    }
    // After a file of that many bytes.
    void done(long long bytes) {
        ++files_;
        bytes_ += bytes;
    }
    bool keyWaiting() override { return false; }
    bool takeKey() override { return false; }
    void progress(int64_t total) override { draw(bytes_ + (total - fileStart_)); }
    // Erases the line, before any other output to standard error and at the end.
    void erase() {
        if (!gProgressShown) return;
        write(kEraseLine);
        gProgressShown = 0;
    }

  private:
    static constexpr double kDelay = 0.5;
    static constexpr double kInterval = 0.1;

    void draw(long long bytes) {
        if (!enabled_) return;
        const double now = seconds();
        if (now - start_ < kDelay || now - drawn_ < kInterval) return;
        drawn_ = now;
        char figures[96];
        const double mb = static_cast<double>(bytes) / 1e6;
        std::snprintf(figures, sizeof figures, "%lld %s, %.1f MB, %.1f MB/s  ", files_,
                      files_ == 1 ? "file" : "files", mb, mb / (now - start_));
        const int room = width() - 1 - static_cast<int>(std::strlen(figures));
        std::string line = kEraseLine;
        line += figures;
        if (room > 0) line += termtext::firstCells(termtext::safe(path_), room);
        write(line);
        gProgressShown = 1;
    }
    static int width() {
        winsize ws{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
        return 80;
    }
    static void write(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(STDERR_FILENO, s.data() + done, s.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    bool enabled_;
    double start_;
    double drawn_ = 0;
    long long files_ = 0;
    long long bytes_ = 0;
    std::string path_;
    int64_t fileStart_ = 0;
};

// The drive and directory the report started in, made current again after each match.
struct Home {
    int drive = dos::getdisk();
    dos::DirRef dir = dos::curdirRef(drive + 1);
};

// One match of the walk at path (as the rows name it): opened in its directory, tallied, closed;
// its counts, the file itself counted. What went wrong is said through problem, as errno's text.
Counts countMatch(const walk::Match& m, const std::string& path, const Home& home, bool unicode,
                  Progress& progress, const std::function<void(std::string)>& problem) {
    progress.at(path, totchars);
    dos::setdisk(m.dir.drive);
    dos::chdirRef(m.dir);
    // The matches after it in this directory may be read ahead meanwhile.
    dos::Stream* file = openMatch(m.name.c_str(), m.upcoming, unicode);
    if (file == nullptr) problem(std::strerror(errno));
    const tally::FileCounts c = tallyFile(file, totchars, progress, unicode);
    if (file != nullptr) {
        if (const int e = dos::readError(file)) problem(std::strerror(e));
        progress.done(dos::bytesRead(file));
        dos::fclose(file);
    }
    dos::setdisk(home.drive);
    dos::chdirRef(home.dir);
    Counts counts = c.counts;
    ++counts[counters::kFiles];
    return counts;
}

// The report's side of the walk: every match tallied, a row for each unless only the totals
// are asked for; the problems are said on standard error as they are met.
class ReportWalk final : public walk::Visitor {
  public:
    ReportWalk(Report& r, bool unicode, bool summary, Progress& progress)
        : r_(r), unicode_(unicode), summary_(summary), progress_(progress) {}

    void pattern(const walk::Pattern& p) override {
        given_ = p.given;
        r_.patterns.push_back(p.given);
    }
    void match(const walk::Match& m) override {
        std::string path = m.path();
        const Counts counts = countMatch(m, path, home_, unicode_, progress_, [&](std::string why) {
            problem({given_, path, why});
        });
        counters::addCounts(totals, counts);
        if (!summary_) r_.files.push_back({std::move(path), counts});
    }
    void noMatch(const walk::Pattern& p) override { problem({p.given, "", "no files match"}); }
    void unreadable(const std::string& where, int error) override {
        problem({given_, where, std::strerror(error)});
    }

  private:
    void problem(Problem p) {
        progress_.erase();
        if (p.path.empty())
            dos::reportFailure(termtext::safe(walk::noMatchMessage(p.pattern)));
        else
            dos::reportFailure(termtext::safe(p.path) + ": " + p.reason);
        r_.problems.push_back(std::move(p));
    }

    Report& r_;
    const bool unicode_;
    const bool summary_;
    Progress& progress_;
    const Home home_;
    std::string given_;  // the current pattern
};

// Every match of every pattern tallied.
void walkReport(Report& r, const Options& options, bool summary, Progress& progress) {
    zeroCounters();
    walk::Settings settings;
    settings.exclude = options.exclude;
    walk::leaveOut(settings, statsFile);  // the log counts nothing of itself
    ReportWalk visitor(r, options.unicodeCounts != 0, summary, progress);
    walk::walkPatterns(filePatterns(options), settings, visitor);
    r.totals = totals;
}

// The width of the table: COLUMNS (at most 4096), or the terminal's, or 80 when standard output
// is none.
int tableWidth(bool toTerminal) {
    if (const char* c = std::getenv("COLUMNS")) {
        const int n = std::atoi(c);
        if (n > 0) return std::min(n, 4096);
    }
    winsize ws{};
    if (toTerminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

}  // namespace

int reportMain(const Options& given, std::string* out) {
    Layout layout;
    if (given.columns.empty()) {
        layout.columns = given.format == OutputFormat::table ? defaultColumns() : allColumns();
    } else if (std::string bad; !parseColumns(given.columns, &layout.columns, &bad)) {
        return usage("unknown counter '" + bad +
                     "' in --columns (the names of the --history --csv header)");
    }
    layout.summary = given.summary;
    layout.toTerminal = ::isatty(STDOUT_FILENO) == 1;
    layout.width = tableWidth(layout.toTerminal);
    // Nothing is shown and no key is read; the output file is taken as in a run with a screen.
    dos::consoleStartSilent();
    refuseArguments(given);
    if (given.envelopeAsked) return usage("PRINT prints the envelope, not a report");
    if (filePatterns(given).empty()) return usage("--report needs a file pattern");
    Options options = given;
    if (namesNullDevice(options.statsFileName)) options.writeOutputFile = 0;
    if (options.writeOutputFile) openOrCreateStatsFile(options);

    Report r;
    Progress progress;
    walkReport(r, options, layout.summary, progress);
    progress.erase();
    *out = options.format == OutputFormat::csv    ? csv(r, layout)
           : options.format == OutputFormat::json ? json(r, layout)
                                                  : table(r, layout);
    if (options.writeOutputFile) writeStatsRecord(options);
    if (closingStatus != 0) return closingStatus & 255;
    return r.problems.empty() ? 0 : 1;
}

}  // namespace report
