#include "run/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "counters/counters.h"
#include "history/history.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "platform/files/dirsearch.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "platform/watch/watch.h"
#include "reading/reading.h"
#include "run/watch_screen.h"
#include "screen/panel.h"
#include "tally/tally.h"
#include "walk/ignore.h"

namespace {

// A file as it was when it was counted: the same device, inode, size and modification time
// are taken to mean the same bytes.
struct Key {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Key&) const = default;
};

struct Counted {
    Key key;
    counters::Counts counts{};
    bool known = false;  // it could be opened (otherwise it counts as an empty file)
};

// Keys are read while the files are counted again; Esc ends the watch, the counting of the
// moment being dropped.
class WatchHost final : public tally::TallyHost {
  public:
    bool keyWaiting() override { return dos::kbhit() != 0; }
    bool takeKey() override {
        ended = dos::getch() == dos::kEsc;
        return ended;
    }
    void progress(int64_t) override {}
    bool ended = false;
};

// The directories a walk enters, as real paths to be watched, handed on to the rules the run
// walks with (if any).
class Recorder final : public walk::Rulebook {
  public:
    Recorder(walk::Rulebook* inner, std::vector<std::string>* dirs) : inner_(inner), dirs_(dirs) {}
    std::shared_ptr<const walk::DirectoryRules> enter(
        const std::shared_ptr<const walk::DirectoryRules>& parent, bool top, const dos::DirRef& dir,
        std::string_view below) override {
        const int fd = dos::descriptorOf(dir);
        if (fd >= 0) {
            char path[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
            if (n > 0 && size_t(n) < sizeof path)
                dirs_->emplace_back(path, size_t(n));
            else if (n == sizeof path || errno == ENAMETOOLONG)
                dirs_->emplace_back();  // no path to watch it by: the watcher checks instead
        }
        return inner_ ? inner_->enter(parent, top, dir, below) : nullptr;
    }

  private:
    walk::Rulebook* inner_;
    std::vector<std::string>* dirs_;
};

// One pass over the patterns: every match with its counts, taken from the last pass where the
// file is unchanged, counted again otherwise.
class Pass final : public walk::Visitor {
  public:
    Pass(const std::vector<Counted>& before, bool unicode, const readers::Settings& reading,
         WatchHost& host)
        : before_(before), unicode_(unicode), reading_(reading), host_(host) {}

    void pattern(const walk::Pattern&) override {}
    void noMatch(const walk::Pattern&) override {}
    void unreadable(const std::string&, int) override {}

    void match(const walk::Match& m) override {
        if (host_.ended) return;
        Counted c;
        off_t size = 0;
        const int fd = dos::openReadIn(m.dir, m.name.c_str(), &size);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            c.known = true;
            c.key = {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec),
                     int64_t(st.st_mtim.tv_nsec)};
            for (const Counted& b : before_)
                if (b.known && b.key == c.key) {
                    c.counts = b.counts;
                    ::close(fd);
                    after.push_back(c);
                    return;
                }
        }
        // Changed, new, or unreadable: counted again, as the run counts a match.
        const std::string shown = m.path();
        showWatchedFile(shown);
        dos::Stream* file = fd >= 0 ? dos::adoptRead(fd, size) : nullptr;
        if (file == nullptr) dos::reportFailure(shown + ": " + std::strerror(errno));
        // As the text its reader makes, as the run counts it.
        const reading::Counted read =
            reading::tallyMatch(file, m.name, 0, host_, unicode_, reading_);
        const tally::FileCounts& counts = read.counts;
        if (!read.unreadable.empty()) dos::reportFailure(shown + ": " + read.unreadable);
        if (file != nullptr) {
            if (const int error = dos::readError(file); error != 0) {
                dos::reportFailure(shown + ": " + std::strerror(error));
                c.known = false;  // counted again next time
            }
            dos::fclose(file);
        }
        c.counts = counts.counts;
        counted = true;
        after.push_back(c);
    }

    std::vector<Counted> after;
    bool counted = false;  // a file was counted again

  private:
    const std::vector<Counted>& before_;
    const bool unicode_;
    const readers::Settings reading_;
    WatchHost& host_;
};

struct Today {
    std::vector<history::Record> records;  // the log's records that today's words depend on
    history::DayNumber day = 0;
};

history::Record recordNow(const counters::Counts& totals) {
    dos::date d;
    dos::time t;
    dos::getdatetime(&d, &t);
    history::Record r;
    r.year = d.da_year;
    r.month = d.da_mon;
    r.day = d.da_day;
    r.hour = t.ti_hour;
    r.minute = t.ti_min;
    for (int i = 0; i < history::kCountCount; ++i) r.counts[i] = totals[i];
    return r;
}

// The records of today and the last one with files before today: all that the words added
// today are taken from.
Today readToday(const dos::Stream* log) {
    Today t;
    std::string bytes;
    if (log == nullptr || !dos::readWholeFile(log, &bytes)) return t;
    const history::Record now = recordNow(counters::Counts{});
    t.day = history::dayNumber(now);
    std::optional<history::Record> lastBefore;
    const history::Records records = history::parseLog(bytes).records;
    for (size_t i = 0; i < records.size(); ++i) {
        history::Record r = records.at(i);
        const history::DayNumber d = history::dayNumber(r);
        if (d == t.day)
            t.records.push_back(std::move(r));
        else if (d < t.day && r.counts[history::kFiles] > 0 &&
                 (!lastBefore || history::dayNumber(*lastBefore) <= d))
            lastBefore = std::move(r);
    }
    if (lastBefore) t.records.insert(t.records.begin(), std::move(*lastBefore));
    return t;
}

WatchFigures figuresOf(const WatchSettings& s, const Today& today, int64_t wordsAtStart,
                       const std::string& polling) {
    WatchFigures f;
    f.sinceStart = totwords - wordsAtStart;
    f.polling = polling;
    int64_t addedToday = f.sinceStart;
    if (s.log != nullptr) {
        std::vector<history::Record> records = today.records;
        records.push_back(recordNow(totals));
        const history::Timeline p = history::timelineOf(std::move(records));
        const history::Summary sum = history::summarize(p, today.day, s.goal);
        if (sum.todayAdded) {
            addedToday = int64_t(*sum.todayAdded);
            f.today = addedToday;
        }
    }
    if (s.goal > 0) f.goalLeft = addedToday >= s.goal ? 0 : s.goal - addedToday;
    return f;
}

// A pass, then the totals of its matches; false when Esc ended it.
bool passOver(const WatchSettings& s, std::vector<Counted>& counted, std::vector<std::string>& dirs,
              bool* changed) {
    WatchHost host;
    Pass pass(counted, s.unicode, s.reading, host);
    walk::Settings settings = s.walk;
    dirs.clear();
    // The rules of git work trees read afresh each pass: a .gitignore may have changed too.
    walk::ignore::WorkTreeRules gitRules;
    Recorder recorder(s.walk.rules ? &gitRules : nullptr, &dirs);
    settings.rules = &recorder;
    walk::walkPatterns(s.patterns, settings, pass);
    if (host.ended) return false;
    *changed = pass.counted || pass.after.size() != counted.size();
    for (size_t i = 0; !*changed && i < counted.size(); ++i)
        *changed = !(pass.after[i].key == counted[i].key);
    counted = std::move(pass.after);
    counters::Counts sum{};
    for (const Counted& c : counted) counters::addCounts(sum, c.counts);
    sum[counters::kFiles] = int64_t(counted.size());
    totals = sum;
    return true;
}

// A directory watched before that is gone now (deleted, or renamed away, as a checkout or a
// tool that writes a folder afresh does) is waited for: its nearest directory that is still
// there is watched as well, so that the directory made again under that name wakes the watch.
void watchWhereGone(std::vector<std::string>& dirs, std::set<std::string>& seen) {
    seen.insert(dirs.begin(), dirs.end());
    const std::set<std::string> now(dirs.begin(), dirs.end());
    for (const std::string& d : seen) {
        if (now.count(d) != 0) continue;
        std::string up = d;
        while (up.size() > 1) {
            const size_t slash = up.rfind('/');
            if (slash == std::string::npos) break;
            up.resize(slash == 0 ? 1 : slash);
            struct stat st;
            if (::stat(up.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                dirs.push_back(up);
                break;
            }
        }
    }
}

// The folder each pattern names before its first wildcard, as a real path where it is there
// ("book/part" of "book/part/*.md", the working directory of "*.txt"), so that one not made yet
// is waited for as one that went away. A pattern on a drive other than C: names none.
std::vector<std::string> namedFolders(const std::vector<std::string>& patterns) {
    std::vector<std::string> out;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return out;
    for (std::string p : patterns) {
        std::replace(p.begin(), p.end(), '\\', '/');
        if (p.size() >= 2 && p[1] == ':') {
            if (p[0] != 'c' && p[0] != 'C') continue;
            p.erase(0, 2);
        }
        std::string folder = !p.empty() && p[0] == '/' ? "" : cwd;
        const size_t last = p.rfind('/');
        for (size_t at = 0; last != std::string::npos && at < last;) {
            size_t end = p.find('/', at);
            if (end == std::string::npos || end > last) end = last;
            const std::string part = p.substr(at, end - at);
            if (part.find_first_of("*?") != std::string::npos) break;
            if (!part.empty() && part != ".") folder += "/" + part;
            at = end + 1;
        }
        if (folder.empty()) folder = "/";
        char real[PATH_MAX];
        out.push_back(::realpath(folder.c_str(), real) ? std::string(real) : folder);
    }
    return out;
}

// Events come in bursts (an editor writes, renames, changes modes): they are taken together
// once none has come for a few milliseconds.
void settle(dos::DirectoryWatch& w) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (w.drain() && std::chrono::steady_clock::now() < until) {
        pollfd p{w.descriptor(), POLLIN, 0};
        if (::poll(&p, 1, 3) <= 0) break;
    }
}

// Why the files are checked at an interval rather than watched, on standard error too (once the
// screen is given back), since the bottom row is gone by then. Not when the user asked for it.
void tellPolling(const std::string& why) {
    if (why.empty() || why == "WORDMILL_WATCH=poll") return;
    dos::reportNotice("--watch: " + why + "; the files are checked every second instead");
}

}  // namespace

void watchFileSet(const WatchSettings& settings) {
    // Standard output and error redirected into a file the patterns match would change with
    // every screen written and wake the watch again and again: they are left out.
    WatchSettings s = settings;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            s.walk.leaveOut.push_back({st.st_dev, st.st_ino});
    }
    dos::DirectoryWatch watcher;
    std::vector<Counted> counted;
    std::vector<std::string> dirs;
    const Today today = readToday(s.log);
    bool changed = false;
    // The first pass counted every file; this one learns what each file holds (reading them
    // again, so that a file saved meanwhile is already counted as it is now).
    if (!passOver(s, counted, dirs, &changed)) return;
    const int64_t wordsAtStart = totwords;
    const std::vector<std::string> named = namedFolders(s.patterns);
    std::set<std::string> seen(named.begin(), named.end());
    watchWhereGone(dirs, seen);
    watcher.watch(dirs);
    std::string polling = watcher.why();
    tellPolling(polling);
    showWatchedFile("");
    displayTotalValues();
    showWatchRows(figuresOf(s, today, wordsAtStart, polling));
    for (;;) {
        const int w = dos::waitForKeyOr(watcher.descriptor(), watcher.polling() ? 1000 : -1);
        if (w == dos::kNoKeys) return;
        if (w == dos::kKeyWaits) {
            if (dos::getch() == dos::kEsc) return;
            continue;
        }
        if (w == dos::kDescriptorReady)
            settle(watcher);
        else if (!watcher.polling())
            continue;  // a signal woke the wait
        if (!passOver(s, counted, dirs, &changed)) return;
        watchWhereGone(dirs, seen);
        if (watcher.watch(dirs)) {
            // What came into a directory before its watch was set is seen by one more pass.
            bool more = false;
            if (!passOver(s, counted, dirs, &more)) return;
            changed = changed || more;
            watchWhereGone(dirs, seen);
            watcher.watch(dirs);
        }
        if (watcher.polling() && polling.empty()) {
            polling = watcher.why();
            tellPolling(polling);
        }
        if (!changed) continue;
        displayTotalValues();
        showWatchRows(figuresOf(s, today, wordsAtStart, polling));
    }
}
