#include "readers/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

// The whole of fd from where it stands, or false with errno.
bool readAll(int fd, std::string& into) {
    into.clear();
    size_t used = 0;
    for (;;) {
        if (into.size() - used < 64 * 1024)
            into.resize(into.size() < 64 * 1024 ? 128 * 1024 : into.size() * 2);
        const ssize_t n = read(fd, into.data() + used, into.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    into.resize(used);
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

bool mayBeDocument(const unsigned char* head, size_t length) {
    return length >= 4 && std::memcmp(head, "PK\3\4", 4) == 0;
}

Kind chooseReader(std::string_view name, const unsigned char* head, size_t length,
                  const Settings& settings) {
    if (mayBeDocument(head, length) || isDocumentName(name)) return Kind::kDocx;
    if (settings.markdown && isMarkdownName(name)) return Kind::kMarkdown;
    return Kind::kText;
}

Outcome readFile(int fd, std::string_view name, const Settings& settings, Sink& sink) {
    unsigned char head[4];
    ssize_t got = pread(fd, head, sizeof head, 0);
    if (got < 0) got = 0;
    Outcome o;
    Kind kind = chooseReader(name, head, static_cast<size_t>(got), settings);
    if (kind == Kind::kDocx) {
        o = readDocument(fd, name, sink);
        if (o.status != Status::kNotDocument) return o;
        kind = settings.markdown && isMarkdownName(name) ? Kind::kMarkdown : Kind::kText;
        o = Outcome{};
    }
    if (lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
        o.status = Status::kUnreadable;
        o.reason = std::string("read error: ") + std::strerror(errno);
        return o;
    }
    o.kind = kind;
    if (kind == Kind::kMarkdown) {
        std::string data;
        if (!readAll(fd, data)) {
            o.status = Status::kUnreadable;
            o.reason = std::string("read error: ") + std::strerror(errno);
            return o;
        }
        if (data.size() > 0xffffffffu) {  // md4c takes sizes of 32 bits
            o.status = Status::kUnreadable;
            o.reason = "too large to read as Markdown";
            return o;
        }
        o.status = readMarkdown(data.data(), data.size(), settings.code, sink);
        return o;
    }
    static thread_local char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            o.status = Status::kUnreadable;
            o.reason = std::string("read error: ") + std::strerror(errno);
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
