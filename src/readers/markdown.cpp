// Markdown as the text of the rendered page, parsed by md4c (CommonMark with the GitHub tables,
// strikethrough, task lists and autolinks, and wiki links). Kept: the text of headings,
// paragraphs, list items, quotes and table cells, link text, inline code, autolinks as written,
// the shown text of wiki links. Left out: front matter, raw HTML, %%comments%%, link
// destinations, images, reference definitions, code blocks (unless kept), every marker.
// Layout: one line per source line of kept text, one blank line between blocks (none between
// the items of a tight list), the cells of a table row joined by tabs.
#include <libxml/HTMLparser.h>
#include <md4c.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "readers/internal.h"
#include "readers/reader.h"
#include "readers/text_out.h"

namespace readers {
namespace {

bool blankFrom(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r') return false;
    return true;
}

// Whether the line [p, end) is the fence (three times c) alone, with trailing blanks.
bool fenceLine(const char* p, const char* end, char c) {
    return end - p >= 3 && p[0] == c && p[1] == c && p[2] == c && blankFrom(p + 3, end);
}

// The length of a front matter block at the start of data: a line "---" (YAML) or "+++"
// (TOML), a line that is not blank right after it, and a closing line "---" or "..." (YAML)
// or "+++" (TOML). 0 when there is none: a "---" followed by a blank line, or never closed, is a
// thematic break.
size_t frontMatter(const char* data, size_t length) {
    const char* const end = data + length;
    const auto lineEnd = [end](const char* p) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        return nl == nullptr ? end : nl;
    };
    if (length < 3 || (data[0] != '-' && data[0] != '+')) return 0;
    const char fence = data[0];
    const char* e = lineEnd(data);
    if (!fenceLine(data, e, fence) || e == end) return 0;
    const char* p = e + 1;
    if (blankFrom(p, lineEnd(p))) return 0;
    while (p < end) {
        e = lineEnd(p);
        if (fenceLine(p, e, fence) || (fence == '-' && fenceLine(p, e, '.')))
            return static_cast<size_t>((e == end ? e : e + 1) - data);
        p = e + 1;
    }
    return 0;
}

// Whether "%%" occurs in data (memchr is vectorised, memmem is not for so short a needle).
bool hasDoublePercent(const char* data, size_t length) {
    const char* const end = data + length;
    for (const char* p = data; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        if (p == nullptr) return false;
        if (p + 1 < end && p[1] == '%') return true;
    }
    return false;
}

void putCodePoint(TextOut& out, unsigned cp) {
    if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
    char b[4];
    size_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xc0 | cp >> 6);
        b[1] = static_cast<char>(0x80 | (cp & 0x3f));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xe0 | cp >> 12);
        b[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        b[2] = static_cast<char>(0x80 | (cp & 0x3f));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xf0 | cp >> 18);
        b[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3f));
        b[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        b[3] = static_cast<char>(0x80 | (cp & 0x3f));
        n = 4;
    }
    out.put(b, n);
}

struct Render {
    Render(TextOut& text, bool keepCode, const char* sourceBegin, const char* sourceEnd)
        : out(text), begin(sourceBegin), end(sourceEnd), code(keepCode) {}
    TextOut& out;
    // The bytes parsed: md4c 0.4.8 may hand over a piece that runs past their end (a link
    // destination left open), of which only the part before it is text.
    const char* begin;
    const char* end;
    bool code;
    // The separator owed before the next kept text: 0 none, 1 a line end, 2 a blank line.
    int pending = 0;
    int imageDepth = 0;
    bool inComment = false;    // inside %%...%%
    bool heldPercent = false;  // a '%' that ended the last piece of text, maybe half of "%%"
    bool inCodeBlock = false;
    // Whether the file has a "%%" at all: most have none, and their text is not searched.
    bool comments = true;
    std::vector<bool> tight;  // the lists open, innermost last
    int cell = 0;             // the cells of the table row so far

    bool hidden() const { return inComment || imageDepth > 0; }

    void separate(int level) {
        if (level > pending) pending = level;
    }

    // The separator owed, before kept text.
    void flushSeparator() {
        if (pending == 0) return;
        if (out.wrote()) {
            out.endLine();
            if (pending == 2) out.put('\n');
        }
        pending = 0;
    }

    void put(const char* s, size_t n) {
        if (n == 0 || hidden()) return;
        flushSeparator();
        out.put(s, n);
    }

    // A '%' held from the end of the last piece that no '%' followed: it was text.
    void releasePercent() {
        if (!heldPercent) return;
        heldPercent = false;
        put("%", 1);
    }

    // Normal text: "%%" opens and closes a comment, which may run over lines and blocks.
    void normal(const char* s, size_t n) {
        if (!comments) {
            put(s, n);
            return;
        }
        size_t from = 0;
        if (heldPercent) {
            heldPercent = false;
            if (n > 0 && s[0] == '%') {
                inComment = !inComment;
                from = 1;
            } else {
                put("%", 1);
            }
        }
        while (from < n) {
            const char* pc = static_cast<const char*>(std::memchr(s + from, '%', n - from));
            if (pc == nullptr) break;
            const size_t at = static_cast<size_t>(pc - s);
            if (at + 1 == n) {
                put(s + from, at - from);
                heldPercent = true;
                return;
            }
            if (s[at + 1] != '%') {
                put(s + from, at + 1 - from);
                from = at + 1;
                continue;
            }
            put(s + from, at - from);
            inComment = !inComment;
            from = at + 2;
        }
        put(s + from, n - from);
    }

    void entity(const char* s, size_t n) {
        // &name; or &#digits; or &#xhex;
        if (n >= 4 && s[1] == '#') {
            const bool hex = s[2] == 'x' || s[2] == 'X';
            unsigned long cp = 0;
            for (size_t i = hex ? 3 : 2; i + 1 < n; ++i) {
                const char c = s[i];
                const unsigned d = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                          : static_cast<unsigned>(c - 'A' + 10);
                cp = cp * (hex ? 16 : 10) + d;
                if (cp > 0x10ffff) cp = 0x110000;
            }
            if (hidden()) return;
            flushSeparator();
            putCodePoint(out, static_cast<unsigned>(cp));
            return;
        }
        char name[64];
        const size_t len = n - 2;
        if (len < sizeof name) {
            std::memcpy(name, s + 1, len);
            name[len] = 0;
            if (const htmlEntityDesc* e =
                    htmlEntityLookup(reinterpret_cast<const xmlChar*>(name))) {
                if (hidden()) return;
                flushSeparator();
                putCodePoint(out, e->value);
                return;
            }
        }
        put(s, n);  // an unknown name is text as written
    }
};

int enterBlock(MD_BLOCKTYPE type, void* detail, void* user) {
    Render& r = *static_cast<Render*>(user);
    r.releasePercent();
    switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            r.separate(!r.tight.empty() && r.tight.back() ? 1 : 2);
            const bool isTight = type == MD_BLOCK_UL
                                     ? static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0
                                     : static_cast<MD_BLOCK_OL_DETAIL*>(detail)->is_tight != 0;
            r.tight.push_back(isTight);
            break;
        }
        case MD_BLOCK_LI:
            r.separate(!r.tight.empty() && r.tight.back() ? 1 : 2);
            break;
        case MD_BLOCK_TR:
            r.separate(1);
            r.cell = 0;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (r.cell++ > 0) r.put("\t", 1);
            break;
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            break;
        case MD_BLOCK_CODE:
            r.inCodeBlock = true;
            r.separate(2);
            break;
        default:
            r.separate(2);
            break;
    }
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* user) {
    Render& r = *static_cast<Render*>(user);
    r.releasePercent();
    if (type == MD_BLOCK_UL || type == MD_BLOCK_OL) r.tight.pop_back();
    if (type == MD_BLOCK_CODE) r.inCodeBlock = false;
    if (type == MD_BLOCK_TH || type == MD_BLOCK_TD || type == MD_BLOCK_DOC) return 0;
    // Inside a tight list, blocks follow each other line by line.
    const bool inTight = !r.tight.empty() && r.tight.back();
    r.separate(type == MD_BLOCK_TR || type == MD_BLOCK_LI || type == MD_BLOCK_THEAD ||
                       type == MD_BLOCK_TBODY || inTight
                   ? 1
                   : 2);
    return 0;
}

int enterSpan(MD_SPANTYPE type, void*, void* user) {
    Render& r = *static_cast<Render*>(user);
    r.releasePercent();
    if (type == MD_SPAN_IMG) ++r.imageDepth;
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* user) {
    Render& r = *static_cast<Render*>(user);
    r.releasePercent();
    if (type == MD_SPAN_IMG) --r.imageDepth;
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* s, MD_SIZE n, void* user) {
    Render& r = *static_cast<Render*>(user);
    // A piece of the file (md4c's own strings, as the space for a line break in a code span, lie
    // elsewhere) is cut at the end of the file: the zeros after it are no text.
    const auto at = reinterpret_cast<uintptr_t>(s), begin = reinterpret_cast<uintptr_t>(r.begin),
               end = reinterpret_cast<uintptr_t>(r.end);
    if (at >= begin && at < end + kMarkdownPadding && n > 0 && n > end - std::min(at, end)) {
        if (at >= end) return 0;
        n = static_cast<MD_SIZE>(end - at);
        if (type == MD_TEXT_ENTITY) type = MD_TEXT_NORMAL;  // what is left is no entity
    }
    if (type != MD_TEXT_NORMAL) r.releasePercent();
    switch (type) {
        case MD_TEXT_NORMAL:
            r.normal(s, n);
            break;
        case MD_TEXT_NULLCHAR:
            r.put("\xef\xbf\xbd", 3);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            r.put("\n", 1);
            break;
        case MD_TEXT_ENTITY:
            r.entity(s, n);
            break;
        case MD_TEXT_CODE:
            if (!r.inCodeBlock || r.code) r.put(s, n);
            break;
        case MD_TEXT_HTML:
            break;
        default:
            r.put(s, n);
            break;
    }
    return 0;
}

// The whole text of a Markdown file into out; data[length, length + kMarkdownPadding) are zeros.
void render(const char* data, size_t length, bool code, TextOut& out) {
    if (length >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0) {
        data += 3;
        length -= 3;
    }
    const size_t skip = frontMatter(data, length);
    data += skip;
    length -= skip;
    Render r(out, code, data, data + length);
    r.comments = hasDoublePercent(data, length);
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_WIKILINKS;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = text;
    md_parse(data, static_cast<MD_SIZE>(length), &parser, &r);
    r.releasePercent();
    r.out.endLine();
}

constexpr size_t kBlock = 256 * 1024;

// The rendered text, handed over in blocks.
class MarkdownText final : public Text {
  public:
    MarkdownText(const char* data, size_t length, bool code) {
        outcome_.kind = Kind::kMarkdown;
        TextOut out(length + length / 8);
        render(data, length, code, out);
        out.take(text_);
    }
    bool next(const char** data, size_t* length) override {
        if (at_ >= text_.size()) return false;
        *data = text_.data() + at_;
        *length = std::min(kBlock, text_.size() - at_);
        at_ += *length;
        return true;
    }

  private:
    std::string text_;
    size_t at_ = 0;
};

}  // namespace

std::unique_ptr<Text> markdownText(const char* data, size_t length, bool code) {
    return std::make_unique<MarkdownText>(data, length, code);
}

Status readMarkdown(const char* data, size_t length, bool code, Sink& sink) {
    // md4c is given a copy followed by the zeros it may read past the end.
    std::unique_ptr<char[]> padded(new char[length + kMarkdownPadding]);
    std::memcpy(padded.get(), data, length);
    std::memset(padded.get() + length, 0, kMarkdownPadding);
    TextOut out(length);
    render(padded.get(), length, code, out);
    std::string text;
    out.take(text);
    for (size_t at = 0; at < text.size(); at += kBlock)
        if (!sink.text(text.data() + at, std::min(kBlock, text.size() - at)))
            return Status::kStopped;
    return Status::kDone;
}

}  // namespace readers
