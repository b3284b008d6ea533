// wordmill --text: the text that is counted, file by file, on standard output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "platform/text/termtext.h"
#include "readers/reader.h"
#include "report/report.h"
#include "walk/ignore.h"
#include "walk/walk.h"

namespace report {
namespace {

// Standard output, gathered into large writes. A write that fails ends the mode: its error is
// kept.
class Output final : public readers::Sink {
  public:
    ~Output() override { flush(); }
    bool text(const char* data, size_t length) override {
        if (error_ != 0) return false;
        if (buffer_.size() + length > kSize && !flush()) return false;
        if (length >= kSize) return writeAll(data, length);
        buffer_.append(data, length);
        return true;
    }
    bool flush() {
        if (error_ != 0) return false;
        const bool ok = writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    int error() const { return error_; }

  private:
    static constexpr size_t kSize = 256 * 1024;
    bool writeAll(const char* data, size_t length) {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(STDOUT_FILENO, data + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = errno != 0 ? errno : EIO;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::string buffer_;
    int error_ = 0;
};

// To a terminal, the text as every output shows what it takes from a file: line by line, a TAB
// and the line ends kept (a CR before a line feed dropped), every other control character and
// each byte that is not valid UTF-8 shown as '?', so that no file can move the cursor, retitle
// or clear the terminal. A line longer than a piece is shown in pieces, each cut before a
// character.
class TerminalText final : public readers::Sink {
  public:
    explicit TerminalText(readers::Sink& out) : out_(out) {}
    bool text(const char* data, size_t length) override {
        for (size_t i = 0; i < length;) {
            const auto* lf = static_cast<const char*>(std::memchr(data + i, '\n', length - i));
            const size_t end = lf != nullptr ? static_cast<size_t>(lf - data) : length;
            line_.append(data + i, end - i);
            if (lf == nullptr) return line_.size() < kPiece || show(Cut::piece);
            if (!show(Cut::lineEnd)) return false;
            i = end + 1;
        }
        return true;
    }
    // The end of a file: the rest of its last line.
    bool finish() { return show(Cut::all); }

  private:
    static constexpr size_t kPiece = 64 * 1024;
    enum class Cut { lineEnd, piece, all };
    bool show(Cut cut) {
        size_t take = line_.size();
        if (cut == Cut::lineEnd && take > 0 && line_[take - 1] == '\r') --take;
        if (cut == Cut::piece) {
            // The last bytes wait for the rest of their character (or the LF after a CR).
            take -= 4;
            for (int back = 0; back < 3 && take > 0 && (line_[take] & 0xC0) == 0x80; ++back) --take;
        }
        std::string shown;
        for (size_t at = 0; at <= take;) {
            const size_t tab = std::min(line_.find('\t', at), take);
            shown += termtext::safe(std::string_view(line_).substr(at, tab - at));
            if (tab < take) shown += '\t';
            at = tab + 1;
        }
        if (cut == Cut::lineEnd) shown += '\n';
        line_.erase(0, cut == Cut::lineEnd ? line_.size() : take);
        return shown.empty() || out_.text(shown.data(), shown.size());
    }
    readers::Sink& out_;
    std::string line_;  // the start of a line not shown yet
};

// The walk's side of --text: each match's text after a "==> PATH <==" line, a blank line
// between two files, as head and tail show several files.
class TextWalk final : public walk::Visitor {
  public:
    TextWalk(const readers::Settings& settings, Output& out)
        : settings_(settings), out_(out), toTerminal_(::isatty(STDOUT_FILENO) == 1) {}

    void pattern(const walk::Pattern&) override {}
    void match(const walk::Match& m) override {
        if (out_.error() != 0) return;
        const std::string path = m.path();
        off_t size = 0;
        const int fd = dos::openReadIn(m.dir, m.name.c_str(), &size);
        if (fd < 0) {
            problem(path + ": " + std::strerror(errno));
            return;
        }
        show(fd, m.name, path);
        ::close(fd);
    }
    // Standard input, as the file named "-".
    void standardInput() {
        if (out_.error() != 0) return;
        const int fd =
            dos::standardInputWasClosed() ? -1 : ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            problem(std::string("-: ") + std::strerror(fd < 0 && errno != 0 ? errno : EBADF));
            return;
        }
        show(fd, "-", "-");
        ::close(fd);
    }
    void noMatch(const walk::Pattern& p) override { problem(walk::noMatchMessage(p)); }
    void unreadable(const std::string& where, int error) override {
        problem(where + ": " + std::strerror(error));
    }

  private:
    // The text of the file open as fd, named name in its directory and path in the output.
    void show(int fd, const std::string& name, const std::string& path) {
        const std::string shown = toTerminal_ ? termtext::safe(path) : path;
        const std::string header = (first_ ? "==> " : "\n==> ") + shown + " <==\n";
        first_ = false;
        out_.text(header.data(), header.size());
        readers::Outcome o;
        if (toTerminal_) {
            TerminalText shownText(out_);
            o = readers::readFile(fd, name, settings_, shownText);
            shownText.finish();
        } else {
            o = readers::readFile(fd, name, settings_, out_);
        }
        if (o.status == readers::Status::kUnreadable) {
            const bool document = o.kind == readers::Kind::kDocx || o.kind == readers::Kind::kOdt;
            problem(path + ": " +
                    (document ? "not a readable document (" + o.reason + ")" : o.reason));
        }
    }
    // Said on standard error after what is written so far.
    void problem(const std::string& text) {
        out_.flush();
        dos::reportFailure(text);
        failed_ = true;
    }

    const readers::Settings settings_;
    Output& out_;
    const bool toTerminal_;
    bool first_ = true;

  public:
    bool failed_ = false;
};

}  // namespace

int textMain(const Options& options) {
    if (filePatterns(options).empty()) {
        dos::reportFailure(
            "--text needs a file pattern\nTry 'wordmill --help' for more information.");
        return 2;
    }
    const readers::Settings settings = readers::settingsFor(options.markdown);
    walk::Settings walking;
    walking.exclude = options.exclude;
    walk::ignore::WorkTreeRules gitRules;
    if (!options.noIgnore) walking.rules = &gitRules;  // what git ignores is left out
    Output out;
    TextWalk visitor(settings, out);
    // "-" is standard input, in its place among the patterns; an exclusion is unused when no
    // walk used it.
    std::vector<std::string> unused = options.exclude;
    std::vector<std::string> run;
    auto walkSome = [&] {
        const std::vector<std::string> left = walk::walkPatterns(run, walking, visitor);
        std::erase_if(unused, [&](const std::string& x) {
            return std::find(left.begin(), left.end(), x) == left.end();
        });
        run.clear();
    };
    for (const std::string& p : filePatterns(options)) {
        if (p != "-") {
            run.push_back(p);
            continue;
        }
        walkSome();
        visitor.standardInput();
    }
    walkSome();
    out.flush();
    for (const std::string& x : unused) dos::reportNotice(walk::unusedExcludeMessage(x));
    if (out.error() != 0) {
        dos::reportFailure(std::string("write error: ") + std::strerror(out.error()));
        return 1;
    }
    return visitor.failed_ ? 1 : 0;
}

}  // namespace report
