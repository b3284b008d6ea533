#include "readers/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "readers/internal.h"

namespace readers {
namespace {

bool endsWithNoCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The whole of fd from where it stands, or false with errno: sized by the file's size at the
// start, grown only for a file that grows, never zeroed first; kMarkdownPadding zeros follow.
struct Whole {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};
bool readAll(int fd, Whole& into) {
    struct stat st;
    // Room for the file, the read that finds its end, and the zeros after it: a file that keeps
    // its size is read into one buffer, never copied.
    size_t room = fstat(fd, &st) == 0 && st.st_size > 0
                      ? static_cast<size_t>(st.st_size) + 1 + kMarkdownPadding
                      : 64 * 1024;
    into.data.reset(new char[room]);
    into.size = 0;
    for (;;) {
        if (into.size == room) {
            std::unique_ptr<char[]> more(new char[room * 2]);
            std::memcpy(more.get(), into.data.get(), into.size);
            into.data = std::move(more);
            room *= 2;
        }
        const ssize_t n = read(fd, into.data.get() + into.size, room - into.size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        into.size += static_cast<size_t>(n);
    }
    // The zeros md4c may read past the end.
    if (room - into.size < kMarkdownPadding) {
        std::unique_ptr<char[]> more(new char[into.size + kMarkdownPadding]);
        std::memcpy(more.get(), into.data.get(), into.size);
        into.data = std::move(more);
    }
    std::memset(into.data.get() + into.size, 0, kMarkdownPadding);
    return true;
}

}  // namespace

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::kMarkdown:
            return "markdown";
        case Kind::kDocx:
            return "docx";
        case Kind::kOdt:
            return "odt";
        case Kind::kText:
            break;
    }
    return "text";
}

bool isMarkdownName(std::string_view name) {
    for (std::string_view s : {".md", ".markdown", ".mdown", ".mkd", ".mkdn"})
        if (endsWithNoCase(name, s)) return true;
    return false;
}

bool isDocumentName(std::string_view name) {
    return endsWithNoCase(name, ".docx") || endsWithNoCase(name, ".odt");
}

namespace {

// A file that cannot be read at all, its outcome told at the first block.
class FailedText final : public Text {
  public:
    FailedText(Kind kind, std::string reason) {
        outcome_.status = Status::kUnreadable;
        outcome_.kind = kind;
        outcome_.reason = std::move(reason);
    }
    bool next(const char**, size_t*) override { return false; }
};

std::string readError() {
    return std::string("read error: ") + std::strerror(errno);
}

}  // namespace

bool mayNeedReader(std::string_view name, int64_t size, const Settings& settings) {
    return size >= 22 || isDocumentName(name) || (settings.markdown && isMarkdownName(name));
}

std::unique_ptr<Text> openText(int fd, std::string_view name, const unsigned char* head,
                               size_t headLength, const Settings& settings, Progress* progress) {
    const bool zip = headLength >= 4 && std::memcmp(head, "PK\3\4", 4) == 0;
    if (zip || isDocumentName(name)) {
        // libzip reads through a copy of the descriptor, which shares its offset.
        const off_t at = lseek(fd, 0, SEEK_CUR);
        std::unique_ptr<Text> document = openDocument(fd, name, progress);
        if (document) return document;
        if (at >= 0) lseek(fd, at, SEEK_SET);
    }
    if (!settings.markdown || !isMarkdownName(name)) return nullptr;
    Whole data;
    if (lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE)
        return std::make_unique<FailedText>(Kind::kMarkdown, readError());
    if (!readAll(fd, data)) return std::make_unique<FailedText>(Kind::kMarkdown, readError());
    // md4c takes sizes of 32 bits.
    if (data.size > 0xffffffffu)
        return std::make_unique<FailedText>(Kind::kMarkdown, "too large to read as Markdown");
    return markdownText(data.data.get(), data.size, settings.code);
}

Outcome readFile(int fd, std::string_view name, const Settings& settings, Sink& sink,
                 Progress* progress) {
    unsigned char head[4];
    const ssize_t got = pread(fd, head, sizeof head, 0);
    std::unique_ptr<Text> text =
        openText(fd, name, head, got > 0 ? static_cast<size_t>(got) : 0, settings, progress);
    if (text) {
        const char* data = nullptr;
        size_t length = 0;
        while (text->next(&data, &length))
            if (!sink.text(data, length)) {
                Outcome o = text->outcome();
                o.status = Status::kStopped;
                return o;
            }
        return text->outcome();
    }
    Outcome o;
    if (lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
        o.status = Status::kUnreadable;
        o.reason = readError();
        return o;
    }
    static thread_local char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            o.status = Status::kUnreadable;
            o.reason = readError();
            return o;
        }
        if (n == 0) break;
        if (!sink.text(buffer, static_cast<size_t>(n))) {
            o.status = Status::kStopped;
            break;
        }
    }
    return o;
}

}  // namespace readers
