// wordmill --report: the walk over the patterns without a screen, a row per file, the
// problems on standard error, a progress line while it runs, then the report on standard output.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdline/cmdline.h"
#include "counters/counters.h"
#include "platform/console/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "platform/text/termtext.h"
#include "reading/reading.h"
#include "report/report.h"
#include "statsfile/statsfile.h"
#include "tally/tally.h"
#include "walk/ignore.h"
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

// Standard output as the rows are made. Into a pipe or a terminal the rows go out as they come:
// the first at once, so that a reader (head, a viewer) has it before the walk ends, then at most
// every few milliseconds (a write per row would cost more than the tally of a small file), and
// whatever waits goes out while a long file is counted and before the report waits for more names.
// Into a regular file the rows go in blocks. Once a write fails nothing more is written, and the
// errno is kept.
class Out {
  public:
    Out() {
        struct stat st;
        eager_ = ::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
    }
    std::string& text() { return text_; }
    // After a row.
    void rowDone() {
        if (text_.size() >= kBlock || (eager_ && due())) flush();
    }
    // While the report counts or waits: what has waited a while goes out.
    void idle() {
        if (eager_ && !text_.empty() && due()) flush();
    }
    // Before the report may wait for its input: everything goes out.
    void beforeWait() {
        if (eager_ && !text_.empty()) flush();
    }
    void flush() {
        size_t done = 0;
        while (error_ == 0 && done < text_.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, text_.data() + done, text_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error_ = n < 0 ? errno : EIO;
            if (n > 0) done += static_cast<size_t>(n);
        }
        text_.clear();
        last_ = seconds();
    }
    int error() const { return error_; }

  private:
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr double kInterval = 0.005;
    bool due() const { return seconds() - last_ >= kInterval; }
    std::string text_;
    bool eager_ = true;
    double last_ = 0;  // the last write (0 before the first: the first row goes out at once)
    int error_ = 0;
};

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
    // The rows written meanwhile, if any.
    void feeds(Out* out) { out_ = out; }
    bool keyWaiting() override {
        if (out_ != nullptr) out_->idle();
        return false;
    }
    bool takeKey() override { return false; }
    void progress(int64_t total) override { draw(bytes_ + (total - fileStart_)); }
    // While the file at hand waits for its bytes (a pipe), having read that many so far: the
    // line shows what it waits on, and the rows made before go out.
    void waiting(long long fileBytes) {
        draw(bytes_ + fileBytes);
        if (out_ != nullptr) out_->beforeWait();
    }
    // No line while the user types the file at the terminal: it would overwrite the echo.
    void pause(bool paused) {
        if (paused) erase();
        paused_ = paused;
    }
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
        if (!enabled_ || paused_) return;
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
    bool paused_ = false;
    double start_;
    double drawn_ = 0;
    long long files_ = 0;
    long long bytes_ = 0;
    std::string path_;
    int64_t fileStart_ = 0;
    Out* out_ = nullptr;
};

// The drive and directory the report started in, made current again after each match.
struct Home {
    int drive = dos::getdisk();
    dos::DirRef dir = dos::curdirRef(drive + 1);
};

// Where the rows go: kept for the table, which needs them all for its widths; written as they
// come for the CSV and the JSON. A summary has none.
class Rows {
  public:
    Rows(OutputFormat format, const Layout& layout, Report& r, Out& out)
        : format_(format), layout_(layout), r_(r), out_(out) {}
    void add(std::string path, const Counts& counts, int kind) {
        if (layout_.summary) return;
        FileRow row{std::move(path), counts, kind};
        if (format_ == OutputFormat::table) {
            r_.files.push_back(std::move(row));
            return;
        }
        if (format_ == OutputFormat::csv)
            appendCsvRow(out_.text(), row, layout_);
        else
            appendJsonRow(out_.text(), row, count_ == 0);
        ++count_;
        out_.rowDone();
    }
    bool any() const { return count_ > 0 || !r_.files.empty(); }

  private:
    OutputFormat format_;
    const Layout& layout_;
    Report& r_;
    Out& out_;
    int64_t count_ = 0;
};

// What a file gave: its counts, the file itself counted, and what it was read as.
struct Counted {
    Counts counts;
    int kind;
};

// A file the caller opened (null when the open failed, errno saying why) named name, tallied as
// the text its reader makes, and closed. What went wrong is said through problem.
Counted countOpened(dos::Stream* file, const std::string& name, bool unicode,
                    const readers::Settings& settings, Progress& progress,
                    const std::function<void(std::string)>& problem) {
    if (file == nullptr) problem(std::strerror(errno));
    const reading::Counted c =
        reading::tallyMatch(file, name, totchars, progress, unicode, settings);
    if (!c.unreadable.empty()) problem(c.unreadable);
    if (file != nullptr) {
        if (const int e = dos::readError(file)) problem(std::strerror(e));
        progress.done(dos::bytesRead(file));
        dos::fclose(file);
    }
    Counted counted{c.counts.counts, static_cast<int>(c.kind)};
    ++counted.counts[counters::kFiles];
    return counted;
}

// One match of the walk at path (as the rows name it), opened in its directory and counted.
Counted countMatch(const walk::Match& m, const std::string& path, const Home& home, bool unicode,
                   const readers::Settings& settings, Progress& progress,
                   const std::function<void(std::string)>& problem) {
    progress.at(path, totchars);
    dos::setdisk(m.dir.drive);
    dos::chdirRef(m.dir);
    // The matches after it in this directory may be read ahead meanwhile, each as the text its
    // reader makes.
    dos::Stream* file =
        openMatch(m.name.c_str(), m.upcoming, unicode, reading::aheadReader(settings));
    const Counted counts = countOpened(file, m.name, unicode, settings, progress, problem);
    dos::setdisk(home.drive);
    dos::chdirRef(home.dir);
    return counts;
}

// A file named as it is, not as a pattern: "-" is standard input, any other name the host path.
// A name that finds no file to read (missing, a directory, a FIFO or device) is a problem but
// no file, as it is when a pattern names it: no row and nothing in Files (false).
bool countNamed(const std::string& name, bool unicode, const readers::Settings& settings,
                Progress& progress, const std::function<void(std::string)>& problem,
                Counted* counted) {
    progress.at(name, totchars);
    if (name == "-" && dos::standardInputWasClosed()) {
        problem(std::strerror(EBADF));
        return false;
    }
    dos::Stream* file = name == "-" ? dos::openStandardInput() : dos::fopenExact(name.c_str());
    if (file == nullptr) {
        const int e = errno;
        if (e == EINVAL) {  // a FIFO, device or socket, which fopenExact refuses
            problem("not a regular file");
            return false;
        }
        if (e == ENOENT || e == ENOTDIR || e == EISDIR || e == ELOOP || e == ENAMETOOLONG) {
            problem(std::strerror(e));
            return false;
        }
        errno = e;
    }
    struct Waiting {
        Progress& progress;
        dos::Stream* file;
        static void shown(void* context) {
            auto* w = static_cast<Waiting*>(context);
            w->progress.waiting(dos::bytesRead(w->file));
        }
    } waiting{progress, file};
    const bool typed = name == "-" && ::isatty(STDIN_FILENO) == 1;
    if (name == "-" && !typed) dos::setReadWait(file, Waiting::shown, &waiting);
    progress.pause(typed);
    *counted = countOpened(file, name, unicode, settings, progress, problem);
    progress.pause(false);
    return true;
}

// The names of a --files0-from list, each ended by a NUL (the last one may not be), read as
// they are needed: the list may be long, or still being written by another program. Before a
// read that may wait, waiting() is called.
class NameList {
  public:
    // from: a path, or "-" for standard input.
    NameList(const std::string& from, std::function<void()> waiting)
        : stdin_(from == "-"),
          fd_(stdin_ ? STDIN_FILENO : ::open(from.c_str(), O_RDONLY | O_CLOEXEC)),
          waiting_(std::move(waiting)) {
        if (fd_ < 0) error_ = errno;
        if (stdin_ && dos::standardInputWasClosed()) {
            error_ = EBADF;
            ended_ = true;
        }
    }
    ~NameList() {
        if (fd_ >= 0 && !stdin_) ::close(fd_);
    }
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;
    bool fromStandardInput() const { return stdin_; }
    // The errno of an open or read that failed, else 0.
    int error() const { return error_; }
    // The next name into *name; false at the end of the list or on a read error.
    bool next(std::string* name) {
        name->clear();
        for (;;) {
            if (at_ == size_ && !fill()) return error_ == 0 && !name->empty();
            const char* start = buffer_ + at_;
            const void* end = std::memchr(start, '\0', size_ - at_);
            const size_t n =
                end ? static_cast<size_t>(static_cast<const char*>(end) - start) : size_ - at_;
            name->append(start, n);
            at_ += n;
            if (end != nullptr) {
                ++at_;
                return true;
            }
        }
    }

  private:
    bool fill() {
        if (fd_ < 0 || ended_) return false;
        waiting_();
        ssize_t n;
        do n = ::read(fd_, buffer_, sizeof buffer_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            if (n < 0) error_ = errno;
            ended_ = true;
            return false;
        }
        at_ = 0;
        size_ = static_cast<size_t>(n);
        return true;
    }

    bool stdin_;
    int fd_;
    std::function<void()> waiting_;
    char buffer_[64 * 1024];
    size_t at_ = 0, size_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

// The report's side of the walk: every match tallied, a row for each (unless only the totals
// are asked for); the problems are said on standard error as they are met. Standard input ("-")
// and the names of a --files0-from list are counted here too, as the files they name.
class ReportWalk final : public walk::Visitor {
  public:
    ReportWalk(Report& r, bool unicode, const readers::Settings& reading, Rows& rows,
               Progress& progress, const walk::Settings& s)
        : r_(r),
          unicode_(unicode),
          reading_(reading),
          rows_(rows),
          progress_(progress),
          settings_(s) {}

    void pattern(const walk::Pattern& p) override { given_ = p.given; }
    void match(const walk::Match& m) override {
        std::string path = m.path();
        const Counted counted =
            countMatch(m, path, home_, unicode_, reading_, progress_, [&](std::string why) {
                problem({given_, path, why});
            });
        add(std::move(path), counted);
    }
    void noMatch(const walk::Pattern& p) override {
        problem({p.given, "", "no files match"}, walk::noMatchMessage(p));
    }
    void unreadable(const std::string& where, int error) override {
        problem({given_, where, std::strerror(error)});
    }

    // A file by its name as it stands ("-": standard input); the log being written is left out.
    void named(const std::string& name) {
        if (name != "-" && isLeftOut(name)) return;
        Counted counted{};
        if (countNamed(
                name, unicode_, reading_, progress_,
                [&](std::string why) {
                    problem({name, name, why});
                },
                &counted))
            add(name, counted);
    }
    // Something wrong that is no file's: a name list that cannot be read, a name of no bytes.
    void listProblem(const std::string& where, const std::string& why) {
        problem({"", where, why});
    }

  private:
    void add(std::string path, const Counted& counted) {
        counters::addCounts(totals, counted.counts);
        ++r_.kinds[static_cast<size_t>(counted.kind)];
        rows_.add(std::move(path), counted.counts, counted.kind);
    }
    bool isLeftOut(const std::string& name) const {
        struct stat st;
        if (settings_.leaveOut.empty() || ::stat(name.c_str(), &st) != 0) return false;
        for (const walk::FileId& id : settings_.leaveOut)
            if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
        return false;
    }
    // noMatch: what is said of a pattern that matched nothing, when it is not the plain message.
    void problem(Problem p, const std::string& noMatch = {}) {
        progress_.erase();
        if (p.path.empty())
            dos::reportFailure(
                termtext::safe(noMatch.empty() ? walk::noMatchMessage(p.pattern) : noMatch));
        else
            dos::reportFailure(termtext::safe(p.path) + ": " + p.reason);
        r_.problems.push_back(std::move(p));
    }

    Report& r_;
    const bool unicode_;
    const readers::Settings reading_;
    Rows& rows_;
    Progress& progress_;
    const walk::Settings& settings_;
    const Home home_;
    std::string given_;  // the current pattern
};

// Every name of a --files0-from list counted, in its order.
void countList(const std::string& from, ReportWalk& visitor, Out& output) {
    NameList names(from, [&output] { output.beforeWait(); });
    std::string name;
    for (int64_t n = 1; names.next(&name); ++n) {
        // A name of no bytes names no file; standard input cannot be a name of the list it
        // carries. The list and the entry are named as wc names them.
        if (name.empty() || (name == "-" && names.fromStandardInput())) {
            visitor.listProblem(from + ":" + std::to_string(n),
                                name.empty() ? "invalid zero-length file name"
                                             : "'-' cannot be a name of a list read from it");
            continue;
        }
        visitor.named(name);
    }
    if (names.error() != 0) visitor.listProblem(from, std::strerror(names.error()));
}

// Every match of every pattern, or every name of the --files0-from list, tallied.
void walkReport(Report& r, const Options& options, const std::string& files0From, Rows& rows,
                Progress& progress, Out& output) {
    zeroCounters();
    walk::Settings settings;
    settings.exclude = options.exclude;
    walk::leaveOut(settings, statsFile);  // the log counts nothing of itself
    walk::ignore::WorkTreeRules gitRules;
    if (!options.noIgnore) settings.rules = &gitRules;  // what git ignores is left out
    ReportWalk visitor(r, options.unicodeCounts != 0, readers::settingsFor(options.markdown), rows,
                       progress, settings);
    // An exclusion that no walk used is said at the end.
    std::vector<std::string> unused = settings.exclude;
    auto walkSome = [&](const std::vector<std::string>& patterns) {
        const std::vector<std::string> left = walk::walkPatterns(patterns, settings, visitor);
        std::erase_if(unused, [&](const std::string& x) {
            return std::find(left.begin(), left.end(), x) == left.end();
        });
    };
    // "-" is standard input, in its place among the patterns.
    std::vector<std::string> run;
    for (const std::string& p : filePatterns(options)) {
        if (p != "-") {
            run.push_back(p);
            continue;
        }
        walkSome(run);
        run.clear();
        visitor.named(p);
    }
    walkSome(run);
    if (!files0From.empty()) countList(files0From, visitor, output);
    for (const std::string& x : unused) dos::reportNotice(walk::unusedExcludeMessage(x));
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
        std::string names;
        for (const counters::CounterInfo& c : counters::kTable)
            names += std::string(names.empty() ? "" : " ") + c.name;
        return usage("unknown counter '" + bad + "' in --columns; the counters are: " + names);
    }
    layout.summary = given.summary;
    layout.kinds = given.columns.empty();
    layout.toTerminal = ::isatty(STDOUT_FILENO) == 1;
    layout.width = tableWidth(layout.toTerminal);
    // Nothing is shown and no key is read; the output file is taken as in a run with a screen.
    dos::consoleStartSilent();
    // An -o or -n without its value is a usage error here, as every other wrong command line
    // of the report is; the screen run shows its error screen for it.
    if (given.problem == ArgumentProblem::noStatsFileName)
        return usage("no file name given with -o (the form is -oFILE or --output=FILE)");
    if (given.problem == ArgumentProblem::noNote)
        return usage("no note given with -n (the form is -n \"NOTE\")");
    refuseArguments(given);
    if (given.envelopeAsked) return usage("PRINT prints the envelope, not a report");
    Report r;
    r.patterns = filePatterns(given);
    if (!given.files0From.empty() && !r.patterns.empty())
        return usage("file patterns cannot be combined with --files0-from");
    if (r.patterns.empty() && given.files0From.empty())
        return usage("--report needs a file pattern");
    Options options = given;
    layout.crlf = options.crlf;
    if (namesNullDevice(options.statsFileName)) options.writeOutputFile = 0;
    if (options.writeOutputFile) openOrCreateStatsFile(options);

    // The CSV and the JSON are written as the files are counted; the table at the end.
    const OutputFormat format = options.format;
    Out output;
    if (format == OutputFormat::csv) output.text() = csvHeader(layout);
    if (format == OutputFormat::json) output.text() = jsonStart(r.patterns, layout);
    Rows rows(format, layout, r, output);
    Progress progress;
    progress.feeds(&output);
    walkReport(r, options, options.files0From, rows, progress, output);
    progress.erase();
    std::string& rest = output.text();
    if (format == OutputFormat::csv && layout.summary)
        rest += csvSummary(r.totals, r.kinds, layout);
    if (format == OutputFormat::json) rest += jsonEnd(r, rows.any(), layout);
    if (format == OutputFormat::table) rest = table(r, layout);
    output.flush();
    int status = 0;
    if (output.error() != 0) {
        dos::reportFailure(std::string("write error: ") + std::strerror(output.error()));
        status = 1;
    }
    *out = "";
    if (options.writeOutputFile) writeStatsRecord(options);
    if (closingStatus != 0) return closingStatus & 255;
    return status != 0 || !r.problems.empty() ? 1 : 0;
}

}  // namespace report
