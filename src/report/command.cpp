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
#include "cmdline/usage.h"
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

enum class Format { Table, Csv, Json };

struct Settings {
    Format format = Format::Table;
    Layout layout;
    bool columnsChosen = false;
    std::vector<char*> rest;  // the arguments for the command line's own parsing
};

// A usage error: the message and the pointer to --help on standard error, status 2.
int usage(const std::string& message) {
    std::fprintf(stderr, "wordmill: %s\nTry 'wordmill --help' for more information.\n",
                 termtext::safe(message).c_str());
    return 2;
}

// The value of an option given as --name=VALUE or as --name VALUE; null when it is not that
// option; *missing when the value is not there.
const char* optionValue(int argc, char** argv, int& i, std::string_view name, bool* missing) {
    const std::string_view a = argv[i];
    if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=')
        return argv[i] + name.size() + 1;
    if (a != name) return nullptr;
    if (i + 1 >= argc) {
        *missing = true;
        return argv[i];
    }
    return argv[++i];
}

// An option of the command line whose value is the next argument, whatever it holds.
bool takesNextArgument(std::string_view a) {
    if (a == "--note" || a == "--output" || a == "--exclude") return true;
    return a.size() == 2 && (a[0] == '-' || a[0] == '/') && (a[1] == 'n' || a[1] == 'N');
}

// The report's own options, before "--"; the rest is left for the command line's parsing.
// Returns 0, or the status of a usage error.
int readOptions(int argc, char** argv, Settings& s) {
    s.rest.push_back(argv[0]);
    bool plain = false;  // after "--": every argument is a file pattern
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (plain || a.size() < 3 || a.substr(0, 2) != "--" || takesNextArgument(a)) {
            plain = plain || a == "--";
            s.rest.push_back(argv[i]);
            // A value is the command line's too (-n --csv is the note "--csv").
            if (!plain && takesNextArgument(a) && i + 1 < argc) s.rest.push_back(argv[++i]);
            continue;
        }
        bool missing = false;
        if (a == "--csv" || a == "--json") {
            const Format f = a == "--csv" ? Format::Csv : Format::Json;
            if (s.format != Format::Table && s.format != f)
                return usage("--csv and --json cannot be given together");
            s.format = f;
        } else if (a == "--summary") {
            s.layout.summary = true;
        } else if (const char* v = optionValue(argc, argv, i, "--columns", &missing)) {
            if (missing) return usage("option '--columns' needs a list of counters");
            std::string bad;
            if (!parseColumns(v, &s.layout.columns, &bad))
                return usage("unknown counter '" + bad +
                             "' in --columns (the names of the --history --csv header)");
            s.columnsChosen = true;
        } else {
            s.rest.push_back(argv[i]);
        }
    }
    return 0;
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
        std::snprintf(figures, sizeof figures, "%lld files, %.1f MB, %.1f MB/s  ", files_, mb,
                      mb / (now - start_));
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
            std::fprintf(stderr, "wordmill: %s\n",
                         termtext::safe(walk::noMatchMessage(p.pattern)).c_str());
        else
            std::fprintf(stderr, "wordmill: %s: %s\n", termtext::safe(p.path).c_str(),
                         p.reason.c_str());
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

int reportMain(int argc, char** argv, std::string* out) {
    Settings s;
    if (const int status = readOptions(argc, argv, s)) return status;
    s.layout.toTerminal = ::isatty(STDOUT_FILENO) == 1;
    s.layout.width = tableWidth(s.layout.toTerminal);
    if (!s.columnsChosen)
        s.layout.columns = s.format == Format::Table ? defaultColumns() : allColumns();
    // Nothing is shown and no key is read; the command line and the output file are taken as
    // in a run with a screen.
    s.rest.push_back(nullptr);
    const int count = static_cast<int>(s.rest.size()) - 2;
    const LineCheck line = checkCommandLine(count + 1, s.rest.data());
    if (line.mode == LineMode::Usage) {
        std::fputs(line.message.c_str(), stderr);
        return 2;
    }
    if (line.mode != LineMode::Screen) {
        *out = line.mode == LineMode::Help ? usageText() : versionLine();
        return 0;
    }
    dos::consoleStartSilent();
    Options options = getArguments(count, s.rest.data());
    if (options.envelopeAsked) return usage("PRINT prints the envelope, not a report");
    if (filePatterns(options).empty()) return usage("--report needs a file pattern");
    if (namesNullDevice(options.statsFileName)) options.writeOutputFile = 0;
    if (options.writeOutputFile) openOrCreateStatsFile(options);

    Report r;
    Progress progress;
    walkReport(r, options, s.layout.summary, progress);
    progress.erase();
    *out = s.format == Format::Csv    ? csv(r, s.layout)
           : s.format == Format::Json ? json(r, s.layout)
                                      : table(r, s.layout);
    if (options.writeOutputFile) writeStatsRecord(options);
    if (closingStatus != 0) return closingStatus & 255;
    return r.problems.empty() ? 0 : 1;
}

}  // namespace report
