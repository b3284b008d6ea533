// Word (.docx) and OpenDocument (.odt) documents as their text. The archive is read with libzip
// and each XML part streamed through libxml2's xmlTextReader straight from the inflating entry:
// nothing is held whole, entities are never expanded, no DTD and nothing from the network is
// loaded, and libxml2's own limits (depth, size of a text node, the name dictionary) stay on.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "readers/internal.h"
#include "readers/reader.h"
#include "readers/text_out.h"

namespace readers {
namespace {

constexpr char kOdtMime[] = "application/vnd.oasis.opendocument.text";
constexpr uint64_t kProgressStep = 1 << 20;

// Nothing outside the document is ever loaded: not a DTD, not an external entity.
xmlParserInputPtr refuseEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

void setUpLibxml() {
    static const bool done = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseEntity);
        return true;
    }();
    (void)done;
}

void quietGeneric(void*, const char*, ...) {}

std::string zipReason(int code, int sys, const char* part) {
    std::string where = part != nullptr ? std::string(" in ") + part : std::string();
    switch (code) {
        case ZIP_ER_NOZIP:
            return "not a zip archive";
        case ZIP_ER_EOF:
            return "truncated zip archive";
        case ZIP_ER_INCONS:
            return "damaged zip archive";
        case ZIP_ER_CRC:
            return "CRC error" + where;
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
            return "damaged compressed data" + where;
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_ENCRNOTSUPP:
            return "encrypted";
        case ZIP_ER_COMPNOTSUPP:
            return "compression method not supported" + where;
        case ZIP_ER_MULTIDISK:
            return "split zip archive";
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return std::string("read error: ") + std::strerror(sys);
        case ZIP_ER_MEMORY:
            return "out of memory";
        default: {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            std::string s = zip_error_strerror(&e);
            zip_error_fini(&e);
            if (!s.empty())
                s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
            return s + where;
        }
    }
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// One entry streamed into an xmlTextReader, with the progress of its expanded bytes.
struct Entry {
    zip_file_t* file = nullptr;
    Progress* progress = nullptr;
    uint64_t sinceTick = 0;
    bool stopped = false;
    int zipError = 0, sysError = 0;
};

int readEntry(void* context, char* buffer, int length) {
    Entry& e = *static_cast<Entry*>(context);
    const zip_int64_t n = zip_fread(e.file, buffer, static_cast<zip_uint64_t>(length));
    if (n < 0) {
        zip_error_t* err = zip_file_get_error(e.file);
        e.zipError = zip_error_code_zip(err);
        e.sysError = zip_error_code_system(err);
        return -1;
    }
    e.sinceTick += static_cast<uint64_t>(n);
    if (e.sinceTick >= kProgressStep && e.progress != nullptr) {
        if (!e.progress->expanded(e.sinceTick)) {
            e.stopped = true;
            return -1;
        }
        e.sinceTick = 0;
    }
    return static_cast<int>(n);
}

int closeEntry(void*) {
    return 0;
}

void keepFirstError(void* context, xmlErrorPtr error) {
    auto& message = *static_cast<std::string*>(context);
    if (error == nullptr || error->level < XML_ERR_ERROR || !message.empty()) return;
    std::string text = error->message != nullptr ? error->message : "error";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    message = "line " + std::to_string(error->line) + ": " + text;
}

// The elements a walker acts on, by local name and namespace; each walker keeps a cache from
// the interned local names of its reader to their codes.
struct ElementName {
    const char* ns;
    const char* local;
    int code;
};

constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kWStrict[] = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr char kMc[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr char kMath[] = "http://schemas.openxmlformats.org/officeDocument/2006/math";
constexpr char kMathStrict[] = "http://purl.oclc.org/ooxml/officeDocument/math";
constexpr char kText[] = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr char kOffice[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr char kDraw[] = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr char kSvg[] = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";

// The reader over one part, the cursor's node and what it is.
class Part {
  public:
    Part(zip_t* zip, zip_uint64_t index, const char* name, Progress* progress) : name_(name) {
        entry_.progress = progress;
        entry_.file = zip_fopen_index(zip, index, 0);
        if (entry_.file == nullptr) {
            zip_error_t* err = zip_get_error(zip);
            entry_.zipError = zip_error_code_zip(err);
            entry_.sysError = zip_error_code_system(err);
            return;
        }
        // Without XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay
        // unexpanded, no DTD is read and libxml2's limits hold.
        reader_ = xmlReaderForIO(readEntry, closeEntry, &entry_, name, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                     XML_PARSE_NOCDATA | XML_PARSE_BIG_LINES);
        if (reader_ != nullptr)
            xmlTextReaderSetStructuredErrorHandler(reader_, keepFirstError, &xmlError_);
    }
    ~Part() {
        if (reader_ != nullptr) xmlFreeTextReader(reader_);
        if (entry_.file != nullptr) zip_fclose(entry_.file);
    }
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    // The next node; false at the end of the part or at a fault (see finish).
    bool next() {
        if (reader_ == nullptr || failed_) return false;
        const int r = xmlTextReaderRead(reader_);
        if (r != 1) {
            failed_ = r < 0;
            return false;
        }
        type_ = xmlTextReaderNodeType(reader_);
        if (type_ == XML_READER_TYPE_DOCUMENT_TYPE || type_ == XML_READER_TYPE_ENTITY_REFERENCE) {
            failed_ = true;
            dtd_ = true;
            return false;
        }
        return true;
    }
    int type() const { return type_; }
    int depth() const { return xmlTextReaderDepth(reader_); }
    bool empty() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
    const xmlChar* local() const { return xmlTextReaderConstLocalName(reader_); }
    const char* ns() const {
        const xmlChar* u = xmlTextReaderConstNamespaceUri(reader_);
        return u == nullptr ? "" : reinterpret_cast<const char*>(u);
    }
    const char* value() const {
        const xmlChar* v = xmlTextReaderConstValue(reader_);
        return v == nullptr ? "" : reinterpret_cast<const char*>(v);
    }
    // The attribute local of namespace ns of the element at the cursor ("" when absent).
    std::string attribute(const char* local, const char* ns) const {
        xmlChar* v = xmlTextReaderGetAttributeNs(reader_, reinterpret_cast<const xmlChar*>(local),
                                                 reinterpret_cast<const xmlChar*>(ns));
        if (v == nullptr) return {};
        std::string s(reinterpret_cast<const char*>(v));
        xmlFree(v);
        return s;
    }

    // The outcome once next() has returned false.
    Outcome finish() const {
        Outcome o;
        if (entry_.stopped) {
            o.status = Status::kStopped;
            return o;
        }
        if (entry_.zipError != 0) {
            o.status = Status::kUnreadable;
            o.reason = zipReason(entry_.zipError, entry_.sysError, name_);
            return o;
        }
        if (reader_ == nullptr || failed_) {
            o.status = Status::kUnreadable;
            if (dtd_)
                o.reason = std::string("XML with a document type declaration in ") + name_;
            else
                o.reason = std::string("XML not well formed in ") + name_ +
                           (xmlError_.empty() ? std::string() : " (" + xmlError_ + ")");
        }
        return o;
    }

    // The code of the element at the cursor among names (0 when it is none of them).
    int code(const ElementName* names, size_t count) {
        const xmlChar* l = local();
        auto it = cache_.find(l);
        int c = 0;
        if (it == cache_.end()) {
            c = -1;
            for (size_t i = 0; i < count; ++i)
                if (std::strcmp(names[i].local, reinterpret_cast<const char*>(l)) == 0) c = -2;
            cache_.emplace(l, c);
        } else {
            c = it->second;
        }
        if (c == -1) return 0;
        // The name is one of ours: its namespace decides.
        const char* n = ns();
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(names[i].local, reinterpret_cast<const char*>(l)) == 0 &&
                std::strcmp(names[i].ns, n) == 0)
                return names[i].code;
        return 0;
    }

  private:
    const char* name_;
    Entry entry_;
    xmlTextReaderPtr reader_ = nullptr;
    std::string xmlError_;
    int type_ = 0;
    bool failed_ = false, dtd_ = false;
    std::unordered_map<const xmlChar*, int> cache_;
};

bool isText(int type) {
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
           type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE;
}

bool isFalse(const std::string& v) {
    return v == "0" || v == "false" || v == "off";
}

// The styles of a document that hide their text or show it, by name, with inheritance followed.
// At most kMaxStyles are kept (names of at most kMaxStyleName bytes), so a styles part of any
// size is read in bounded memory.
constexpr size_t kMaxStyles = 20000;
constexpr size_t kMaxStyleName = 256;
constexpr int kMaxInheritance = 64;

class Styles {
  public:
    // A style and what its own properties say: -1 nothing, 0 shown, 1 hidden.
    void define(std::string name, std::string parent, int own) {
        if (name.empty() || name.size() > kMaxStyleName || defs_.size() >= kMaxStyles) return;
        defs_.emplace(std::move(name), Def{std::move(parent), own});
    }
    // Each style's own value or the nearest one up its chain of parents.
    void resolve() {
        for (const auto& [name, def] : defs_) {
            int v = def.own;
            const Def* d = &def;
            for (int i = 0; v < 0 && i < kMaxInheritance && !d->parent.empty(); ++i) {
                auto it = defs_.find(d->parent);
                if (it == defs_.end()) break;
                d = &it->second;
                v = d->own;
            }
            if (v >= 0) resolved_.emplace(name, v == 1);
        }
        defs_.clear();
    }
    // -1 when the style says nothing (or is unknown), 0 shown, 1 hidden.
    int value(const std::string& name) const {
        auto it = resolved_.find(name);
        return it == resolved_.end() ? -1 : it->second;
    }
    bool hidden(const std::string& name) const { return value(name) == 1; }
    std::string defaultParagraph;  // a Word document's default paragraph style

  private:
    struct Def {
        std::string parent;
        int own;
    };
    std::unordered_map<std::string, Def> defs_;
    std::unordered_map<std::string, bool> resolved_;
};

// ---- WordprocessingML -------------------------------------------------------------------------

enum DocxCode {
    kP = 1,
    kR,
    kRPr,
    kT,
    kTab,
    kBr,
    kHyphen,
    kVanish,
    kFldChar,
    kNote,
    kPPr,     // paragraph properties: left out but for the paragraph's style
    kPStyle,  // the style of a paragraph, in its properties
    kRStyle,  // the style of a run, in its properties
    kSkip,    // an element whose whole content is left out
};

#define WM_W(local, code)     \
    {kW, local, code}, {      \
        kWStrict, local, code \
    }
const ElementName kDocxNames[] = {
    WM_W("p", kP),
    WM_W("r", kR),
    WM_W("rPr", kRPr),
    WM_W("t", kT),
    WM_W("tab", kTab),
    WM_W("ptab", kTab),
    WM_W("br", kBr),
    WM_W("cr", kBr),
    WM_W("noBreakHyphen", kHyphen),
    WM_W("vanish", kVanish),
    WM_W("fldChar", kFldChar),
    WM_W("pPr", kPPr),
    WM_W("pStyle", kPStyle),
    WM_W("rStyle", kRStyle),
    WM_W("footnote", kNote),
    WM_W("endnote", kNote),
    // Deleted and moved-away text, field instructions, the old properties of a tracked change,
    // a content control's properties.
    WM_W("del", kSkip),
    WM_W("moveFrom", kSkip),
    WM_W("delText", kSkip),
    WM_W("instrText", kSkip),
    WM_W("delInstrText", kSkip),
    WM_W("rPrChange", kSkip),
    WM_W("sdtPr", kSkip),
    {kMc, "Fallback", kSkip},  // the same content again, for older readers
    {kMath, "t", kT},
    {kMathStrict, "t", kT},
};
#undef WM_W

// The state of a WordprocessingML part (the body, the footnotes, the endnotes) read so far.
struct DocxWalk {
    const Styles* styles = nullptr;
    int skipDepth = -1;
    int pPrDepth = -1;
    bool inText = false;
    int rPrDepth = -1;
    // The paragraphs open (a text box's are inside one), each with whether its style hides it.
    std::vector<std::pair<int, bool>> paragraphs;
    // The runs open (a text box's runs are inside a run): whether the run's own properties and
    // its style hide it (-1 when they say nothing), and whether it is hidden.
    struct Run {
        int depth;
        int direct = -1, style = -1;
        bool hidden = false;
    };
    std::vector<Run> runs;
    int hiddenRuns = 0;
    bool paragraphHidden() const { return !paragraphs.empty() && paragraphs.back().second; }
    // The complex fields open, each true once past its instructions (showing its result).
    std::vector<bool> fields;
    int instructions = 0;
    bool visible() const { return skipDepth < 0 && hiddenRuns == 0 && instructions == 0; }
    void node(Part& part, TextOut& out);
};

// One node of the part into out.
void DocxWalk::node(Part& part, TextOut& out) {
    {
        const int type = part.type();
        if (type == XML_READER_TYPE_END_ELEMENT) {
            const int depth = part.depth();
            if (skipDepth >= 0) {
                if (depth == skipDepth) skipDepth = pPrDepth = -1;
                return;
            }
            switch (part.code(kDocxNames, std::size(kDocxNames))) {
                case kP:
                    // A paragraph its style hides keeps no line, unless a run shown in it
                    // left one open.
                    if (paragraphHidden())
                        out.endLine();
                    else
                        out.put('\n');
                    if (!paragraphs.empty() && paragraphs.back().first == depth)
                        paragraphs.pop_back();
                    break;
                case kR:
                    if (!runs.empty() && runs.back().depth == depth) {
                        hiddenRuns -= runs.back().hidden;
                        runs.pop_back();
                    }
                    break;
                case kRPr:
                    if (depth == rPrDepth) {
                        rPrDepth = -1;
                        // Direct properties over the run's style over the paragraph's.
                        Run& r = runs.back();
                        const bool hidden = r.direct >= 0  ? r.direct == 1
                                            : r.style >= 0 ? r.style == 1
                                                           : paragraphHidden();
                        hiddenRuns += static_cast<int>(hidden) - static_cast<int>(r.hidden);
                        r.hidden = hidden;
                    }
                    break;
                case kT:
                    inText = false;
                    break;
                default:
                    break;
            }
            return;
        }
        if (skipDepth >= 0) {
            // In a paragraph's properties, only its style is read.
            if (type == XML_READER_TYPE_ELEMENT && pPrDepth == skipDepth &&
                part.depth() == pPrDepth + 1 &&
                part.code(kDocxNames, std::size(kDocxNames)) == kPStyle && !paragraphs.empty())
                paragraphs.back().second = styles->hidden(part.attribute("val", part.ns()));
            return;
        }
        if (isText(type)) {
            if (inText && visible()) {
                const char* v = part.value();
                out.put(v, std::strlen(v));
            }
            return;
        }
        if (type != XML_READER_TYPE_ELEMENT) return;
        const int c = part.code(kDocxNames, std::size(kDocxNames));
        if (c == 0) return;
        const bool empty = part.empty();
        const int depth = part.depth();
        switch (c) {
            case kSkip:
                if (!empty) skipDepth = depth;
                break;
            case kPPr:
                if (!empty) skipDepth = pPrDepth = depth;
                break;
            case kP: {
                out.endLine();
                const bool hidden = styles->hidden(styles->defaultParagraph);
                if (!empty)
                    paragraphs.emplace_back(depth, hidden);
                else if (!hidden)
                    out.put('\n');
                break;
            }
            case kR:
                if (!empty) {
                    runs.push_back(Run{depth});
                    runs.back().hidden = paragraphHidden();
                    hiddenRuns += runs.back().hidden;
                }
                break;
            case kRPr:
                if (!empty && !runs.empty()) rPrDepth = depth;
                break;
            case kVanish:
                if (rPrDepth >= 0 && !runs.empty())
                    runs.back().direct = isFalse(part.attribute("val", part.ns())) ? 0 : 1;
                break;
            case kRStyle:
                if (rPrDepth >= 0 && depth == rPrDepth + 1 && !runs.empty())
                    runs.back().style = styles->value(part.attribute("val", part.ns()));
                break;
            case kT:
                inText = !empty;
                break;
            case kTab:
                if (!runs.empty() && visible()) out.put('\t');
                break;
            case kBr:
                if (!runs.empty() && visible()) out.put('\n');
                break;
            case kHyphen:
                if (!runs.empty() && visible()) out.put('-');
                break;
            case kFldChar: {
                const std::string kind = part.attribute("fldCharType", part.ns());
                if (kind == "begin") {
                    fields.push_back(false);
                    ++instructions;
                } else if (kind == "separate" && !fields.empty() && !fields.back()) {
                    fields.back() = true;
                    --instructions;
                } else if (kind == "end" && !fields.empty()) {
                    if (!fields.back()) --instructions;
                    fields.pop_back();
                }
                break;
            }
            case kNote: {
                // The separators Word draws above the notes are no text.
                const std::string kind = part.attribute("type", part.ns());
                if (!empty && (kind == "separator" || kind == "continuationSeparator" ||
                               kind == "continuationNotice"))
                    skipDepth = depth;
                break;
            }
            default:
                break;
        }
    }
}

// ---- OpenDocument text ------------------------------------------------------------------------

enum OdtCode {
    kOP = 1,  // text:p, text:h
    kOSpace,
    kOTab,
    kOLineBreak,
    kONote,
    kONoteBody,
    kOSpan,
    kOHiddenParagraph,  // text:hidden-paragraph: its paragraph is left out
    kOSection,          // text:section: left out when text:display is none
    kOSkip,
};

const ElementName kOdtNames[] = {
    {kText, "p", kOP},
    {kText, "h", kOP},
    {kText, "s", kOSpace},
    {kText, "tab", kOTab},
    {kText, "line-break", kOLineBreak},
    {kText, "note", kONote},
    {kText, "note-body", kONoteBody},
    {kText, "span", kOSpan},
    {kText, "hidden-paragraph", kOHiddenParagraph},
    {kText, "section", kOSection},
    // Hidden text, deleted text of tracked changes, the mark of a note, a list item's label,
    // comments, alt text, images and the templates of generated indexes.
    {kText, "hidden-text", kOSkip},
    {kText, "tracked-changes", kOSkip},
    {kText, "note-citation", kOSkip},
    {kText, "number", kOSkip},
    {kOffice, "annotation", kOSkip},
    {kSvg, "title", kOSkip},
    {kSvg, "desc", kOSkip},
    {kDraw, "image", kOSkip},
    {kText, "table-of-content-source", kOSkip},
    {kText, "illustration-index-source", kOSkip},
    {kText, "table-index-source", kOSkip},
    {kText, "object-index-source", kOSkip},
    {kText, "user-index-source", kOSkip},
    {kText, "alphabetical-index-source", kOSkip},
    {kText, "bibliography-source", kOSkip},
};

enum class OdtPass { kBody, kFootnotes, kEndnotes };

struct OdtNotes {
    bool footnotes = false, endnotes = false;
};

// content.xml into out: the body (notes left out, and counted into notes), or the notes of
// one class. Spaces in a paragraph's text collapse to one and leading ones go, as ODF says;
// text:s, text:tab and text:line-break are the spaces, tabs and line breaks of the text.
struct OdtWalk {
    OdtPass pass = OdtPass::kBody;
    OdtNotes* notes = nullptr;
    const Styles* styles = nullptr;
    int skipDepth = -1;
    int paragraphs = 0;
    // The paragraphs open, each with where its text starts, to take it back when a
    // text:hidden-paragraph in it hides it; a paragraph left out so is skipped to its end.
    std::vector<std::pair<int, uint64_t>> open;
    bool skippingParagraph = false;
    bool afterSpace = true;
    // In a note pass: the note-body of the class wanted, open at this depth.
    int bodyDepth = -1;
    std::vector<int> noteDepths;  // in a note pass: the notes open, their class wanted or not
    std::vector<bool> noteWanted;
    bool active() const { return pass == OdtPass::kBody || bodyDepth >= 0; }
    void node(Part& part, TextOut& out);
};

void OdtWalk::node(Part& part, TextOut& out) {
    {
        const int type = part.type();
        if (type == XML_READER_TYPE_END_ELEMENT) {
            const int depth = part.depth();
            if (skipDepth >= 0) {
                if (depth == skipDepth) {
                    skipDepth = -1;
                    if (skippingParagraph) {
                        skippingParagraph = false;
                        --paragraphs;
                        open.pop_back();
                        afterSpace = true;
                    }
                }
                return;
            }
            switch (part.code(kOdtNames, std::size(kOdtNames))) {
                case kOP:
                    --paragraphs;
                    if (!open.empty() && open.back().first == depth) open.pop_back();
                    if (active()) out.put('\n');
                    afterSpace = true;
                    break;
                case kONoteBody:
                    if (depth == bodyDepth) bodyDepth = -1;
                    break;
                case kONote:
                    if (!noteDepths.empty() && noteDepths.back() == depth) {
                        noteDepths.pop_back();
                        noteWanted.pop_back();
                    }
                    break;
                default:
                    break;
            }
            return;
        }
        if (skipDepth >= 0) return;
        if (isText(type)) {
            if (paragraphs <= 0 || !active()) return;
            const char* v = part.value();
            const char* from = v;
            for (const char* p = v;; ++p) {
                const char ch = *p;
                const bool space = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
                if (ch != 0 && !space) {
                    afterSpace = false;
                    continue;
                }
                out.put(from, static_cast<size_t>(p - from));
                if (ch == 0) break;
                if (!afterSpace) out.put(' ');
                afterSpace = true;
                from = p + 1;
            }
            return;
        }
        if (type != XML_READER_TYPE_ELEMENT) return;
        const int c = part.code(kOdtNames, std::size(kOdtNames));
        if (c == 0) return;
        const bool empty = part.empty();
        const int depth = part.depth();
        switch (c) {
            case kOSkip:
                if (!empty) skipDepth = depth;
                break;
            case kOP:
                // A paragraph whose style hides it is left out whole, line and all.
                if (styles->hidden("paragraph:" + part.attribute("style-name", kText))) {
                    if (!empty) skipDepth = depth;
                    break;
                }
                if (active()) out.endLine();
                if (empty) {
                    if (active()) out.put('\n');
                } else {
                    ++paragraphs;
                    open.emplace_back(depth, out.position());
                }
                afterSpace = true;
                break;
            case kOSpan:
                if (!empty && styles->hidden("text:" + part.attribute("style-name", kText)))
                    skipDepth = depth;
                break;
            case kOHiddenParagraph:
                // Its paragraph's text so far is taken back (the reader holds an open
                // paragraph's text for this) and the rest skipped.
                if (!open.empty() && out.cutTo(open.back().second)) {
                    skipDepth = open.back().first;
                    skippingParagraph = true;
                }
                break;
            case kOSpace: {
                if (paragraphs <= 0 || !active()) break;
                const std::string n = part.attribute("c", kText);
                long count = 1;
                if (!n.empty()) {
                    count = 0;
                    for (char d : n) {
                        if (d < '0' || d > '9') break;
                        count = count * 10 + (d - '0');
                        if (count > 1000000) break;
                    }
                    if (count < 1) count = 1;
                }
                for (long i = 0; i < count; ++i) out.put(' ');
                afterSpace = true;
                break;
            }
            case kOTab:
                if (paragraphs > 0 && active()) out.put('\t');
                afterSpace = true;
                break;
            case kOLineBreak:
                if (paragraphs > 0 && active()) out.put('\n');
                afterSpace = true;
                break;
            case kONote: {
                const std::string kind = part.attribute("note-class", kText);
                const bool endnote = kind == "endnote";
                (endnote ? notes->endnotes : notes->footnotes) = true;
                if (!empty && pass != OdtPass::kBody) {
                    noteDepths.push_back(depth);
                    noteWanted.push_back(endnote == (pass == OdtPass::kEndnotes));
                }
                break;
            }
            case kONoteBody:
                if (empty) break;
                if (pass == OdtPass::kBody)
                    skipDepth = depth;
                else if (bodyDepth < 0 && !noteWanted.empty() && noteWanted.back())
                    bodyDepth = depth;
                break;
            case kOSection:
                if (!empty && part.attribute("display", kText) == "none") skipDepth = depth;
                break;
            default:
                break;
        }
    }
}

// ---- styles -----------------------------------------------------------------------------------

constexpr char kStyle[] = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";

bool is(Part& part, const char* ns, const char* local) {
    return std::strcmp(reinterpret_cast<const char*>(part.local()), local) == 0 &&
           std::strcmp(part.ns(), ns) == 0;
}
bool isW(Part& part, const char* local) {
    return is(part, kW, local) || is(part, kWStrict, local);
}

// A style element being read: its name, parent and own hidden setting (-1 none, 0 shown, 1
// hidden) until its end element, at its depth (-1: none open).
struct StyleBeingRead {
    int depth = -1;
    std::string name, parent;
    int own = -1;
};

// A style element starts: one without children is defined at once, any other at its end.
void beginStyle(Part& part, Styles& styles, StyleBeingRead& s, std::string name,
                std::string parent) {
    s.own = -1;
    if (part.empty()) {
        styles.define(std::move(name), std::move(parent), -1);
        return;
    }
    s.name = std::move(name);
    s.parent = std::move(parent);
    s.depth = part.depth();
}

// word/styles.xml: each style's w:vanish in its own run properties, its w:basedOn and the
// default paragraph style.
void docxStylesNode(Part& part, Styles& styles, StyleBeingRead& s) {
    const int depth = part.depth();
    if (s.depth < 0) {
        if (!isW(part, "style")) return;
        const std::string kind = part.attribute("type", part.ns());
        if (kind != "paragraph" && kind != "character") return;
        std::string name = part.attribute("styleId", part.ns());
        const std::string isDefault = part.attribute("default", part.ns());
        if (kind == "paragraph" && !isDefault.empty() && !isFalse(isDefault))
            styles.defaultParagraph = name;
        beginStyle(part, styles, s, std::move(name), {});
        return;
    }
    if (depth == s.depth + 1 && isW(part, "basedOn")) {
        s.parent = part.attribute("val", part.ns());
    } else if (depth == s.depth + 2 && isW(part, "vanish")) {
        // Only the style's own run properties: not those of a paragraph mark in its w:pPr.
        s.own = isFalse(part.attribute("val", part.ns())) ? 0 : 1;
    }
}

// ODF styles of the text and paragraph families: text:display in their text properties and
// their style:parent-style-name, keyed "FAMILY:NAME".
void odtStylesNode(Part& part, Styles& styles, StyleBeingRead& s) {
    if (s.depth < 0) {
        if (!is(part, kStyle, "style")) return;
        const std::string family = part.attribute("family", kStyle);
        if (family != "text" && family != "paragraph") return;
        const std::string p = part.attribute("parent-style-name", kStyle);
        beginStyle(part, styles, s, family + ":" + part.attribute("name", kStyle),
                   p.empty() ? std::string() : family + ":" + p);
        return;
    }
    if (part.depth() == s.depth + 1 && is(part, kStyle, "text-properties")) {
        const std::string display = part.attribute("display", kText);
        if (display == "none")
            s.own = 1;
        else if (display == "true")
            s.own = 0;
    }
}

// The styles of a document, read before its text: word/styles.xml, or an OpenDocument's
// styles.xml and the automatic styles at the head of content.xml (read up to its body).
Outcome readStyles(zip_t* zip, Kind kind, Progress* progress, Styles& styles) {
    static const char* const kDocxParts[] = {"word/styles.xml"};
    static const char* const kOdtParts[] = {"styles.xml", "content.xml"};
    const bool docx = kind == Kind::kDocx;
    const char* const* names = docx ? kDocxParts : kOdtParts;
    const size_t count = docx ? 1 : 2;
    for (size_t i = 0; i < count; ++i) {
        const zip_int64_t index = zip_name_locate(zip, names[i], 0);
        if (index < 0) continue;
        Part part(zip, static_cast<zip_uint64_t>(index), names[i], progress);
        StyleBeingRead style;
        bool atBody = false;
        while (part.next()) {
            const int type = part.type();
            if (type == XML_READER_TYPE_END_ELEMENT && part.depth() == style.depth) {
                styles.define(std::move(style.name), std::move(style.parent), style.own);
                style.depth = -1;
                continue;
            }
            if (type != XML_READER_TYPE_ELEMENT) continue;
            if (!docx && is(part, kOffice, "body")) {
                atBody = true;
                break;
            }
            (docx ? docxStylesNode : odtStylesNode)(part, styles, style);
        }
        if (!atBody) {
            Outcome o = part.finish();
            if (o.status != Status::kDone) return o;
        }
    }
    styles.resolve();
    return {};
}

// ---- the archive ------------------------------------------------------------------------------

// Up to limit bytes of an entry, for the small ones (mimetype, manifest).
bool readSmall(zip_t* zip, zip_int64_t index, size_t limit, std::string& into) {
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    if (f == nullptr) return false;
    into.resize(limit);
    const zip_int64_t n = zip_fread(f, into.data(), limit);
    zip_fclose(f);
    if (n < 0) return false;
    into.resize(static_cast<size_t>(n));
    return true;
}

// From the first local header, whether a zip that libzip cannot open looks like a document:
// its first entry is one that Word or OpenDocument writes first.
bool looksLikeDocument(int fd) {
    unsigned char h[30 + 64];
    const ssize_t n = pread(fd, h, sizeof h, 0);
    if (n < 30 || std::memcmp(h, "PK\3\4", 4) != 0) return false;
    const size_t nameLength = h[26] | h[27] << 8;
    const std::string name(reinterpret_cast<const char*>(h + 30),
                           std::min<size_t>(nameLength, static_cast<size_t>(n) - 30));
    return name == "[Content_Types].xml" || name == "mimetype" || name.rfind("word/", 0) == 0 ||
           name.rfind("_rels/", 0) == 0 || name.rfind("docProps/", 0) == 0;
}

Outcome unreadable(std::string reason, Kind kind = Kind::kDocx) {
    Outcome o;
    o.status = Status::kUnreadable;
    o.kind = kind;
    o.reason = std::move(reason);
    return o;
}

zip_int64_t findEntry(zip_t* zip, const char* name) {
    return zip_name_locate(zip, name, 0);
}

bool encrypted(zip_t* zip, zip_int64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    return zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
           (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
}

// A document's text, part by part: the Word body, footnotes and endnotes, or the OpenDocument
// content read for its body, then again for its footnotes and its endnotes when it has them.
class DocumentText final : public Text {
  public:
    DocumentText(Zip zip, Kind kind, Progress* progress)
        : zip_(std::move(zip)), kind_(kind), progress_(progress) {
        outcome_.kind = kind;
    }

    // The text that cannot be read at all: next() says so at once.
    static std::unique_ptr<Text> failed(Outcome o) {
        auto t = std::make_unique<DocumentText>(Zip(), o.kind, nullptr);
        t->outcome_ = std::move(o);
        t->done_ = true;
        return t;
    }

    bool next(const char** data, size_t* length) override {
        constexpr size_t kBlock = 256 * 1024;
        // libxml2 reports no errors of its own on standard error meanwhile.
        const xmlGenericErrorFunc previous = xmlGenericError;
        void* const previousContext = xmlGenericErrorContext;
        xmlSetGenericErrorFunc(nullptr, quietGeneric);
        // An OpenDocument paragraph's text is held (up to kHold) until its end, for a
        // text:hidden-paragraph in it to take back.
        constexpr size_t kHold = 8 * 1024 * 1024;
        while (!done_ && (out_.size() < kBlock ||
                          (kind_ == Kind::kOdt && !odt_.open.empty() && out_.size() < kHold)))
            step();
        xmlSetGenericErrorFunc(previousContext, previous);
        // What a fault cut short is not handed over.
        if (outcome_.status != Status::kDone || out_.size() == 0) {
            if (outcome_.status != Status::kDone) out_.take(handed_);
            return false;
        }
        out_.take(handed_);
        *data = handed_.data();
        *length = handed_.size();
        return true;
    }

  private:
    // The parts, in order, and the pass over each.
    struct Plan {
        const char* name;
        OdtPass pass;
    };

    void step() {
        if (!part_) {
            if (!openNext()) {
                done_ = true;
                return;
            }
        }
        if (part_->next()) {
            if (kind_ == Kind::kDocx)
                docx_.node(*part_, out_);
            else
                odt_.node(*part_, out_);
            return;
        }
        out_.endLine();
        Outcome o = part_->finish();
        part_.reset();
        if (o.status != Status::kDone) {
            o.kind = kind_;
            outcome_ = std::move(o);
            done_ = true;
        }
    }

    bool openNext() {
        static const Plan kDocxPlan[] = {{"word/document.xml", OdtPass::kBody},
                                         {"word/footnotes.xml", OdtPass::kBody},
                                         {"word/endnotes.xml", OdtPass::kBody}};
        static const Plan kOdtPlan[] = {{"content.xml", OdtPass::kBody},
                                        {"content.xml", OdtPass::kFootnotes},
                                        {"content.xml", OdtPass::kEndnotes}};
        const Plan* plan = kind_ == Kind::kDocx ? kDocxPlan : kOdtPlan;
        if (planAt_ == 0 && !stylesRead_) {
            stylesRead_ = true;
            if (encryptedPart(kind_ == Kind::kDocx ? "word/styles.xml" : "styles.xml")) {
                outcome_ = unreadable("encrypted", kind_);
                return false;
            }
            Outcome o = readStyles(zip_.get(), kind_, progress_, styles_);
            if (o.status != Status::kDone) {
                o.kind = kind_;
                outcome_ = std::move(o);
                return false;
            }
        }
        for (; planAt_ < 3; ++planAt_) {
            const Plan& p = plan[planAt_];
            if (kind_ == Kind::kOdt && ((p.pass == OdtPass::kFootnotes && !notes_.footnotes) ||
                                        (p.pass == OdtPass::kEndnotes && !notes_.endnotes)))
                continue;
            const zip_int64_t index = findEntry(zip_.get(), p.name);
            if (index < 0) continue;
            ++planAt_;
            if (encrypted(zip_.get(), index)) {
                outcome_ = unreadable("encrypted", kind_);
                return false;
            }
            part_ = std::make_unique<Part>(zip_.get(), static_cast<zip_uint64_t>(index), p.name,
                                           progress_);
            docx_ = DocxWalk{};
            docx_.styles = &styles_;
            odt_ = OdtWalk{};
            odt_.styles = &styles_;
            odt_.pass = p.pass;
            odt_.notes = &notes_;
            return true;
        }
        return false;
    }

    bool encryptedPart(const char* name) {
        const zip_int64_t index = findEntry(zip_.get(), name);
        return index >= 0 && encrypted(zip_.get(), index);
    }

    Zip zip_;
    Kind kind_;
    Progress* progress_;
    Styles styles_;
    bool stylesRead_ = false;
    std::unique_ptr<Part> part_;
    int planAt_ = 0;
    DocxWalk docx_;
    OdtWalk odt_;
    OdtNotes notes_;
    TextOut out_;
    std::string handed_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<Text> openDocument(int fd, std::string_view name, Progress* progress) {
    setUpLibxml();
    const bool named = isDocumentName(name);
    const Kind namedKind =
        name.size() >= 4 && (name.back() == 't' || name.back() == 'T') ? Kind::kOdt : Kind::kDocx;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return DocumentText::failed(
            unreadable(std::string("read error: ") + std::strerror(errno), namedKind));
    int error = 0;
    Zip zip(zip_fdopen(copy, 0, &error));
    if (!zip) {
        const int sys = errno;
        close(copy);
        if (!named && !looksLikeDocument(fd)) return nullptr;
        // A zip archive whose directory at its end is missing was cut short.
        unsigned char sig[4];
        const bool zipStart = pread(fd, sig, 4, 0) == 4 && std::memcmp(sig, "PK\3\4", 4) == 0;
        return DocumentText::failed(unreadable(error == ZIP_ER_NOZIP && zipStart
                                                   ? "truncated or damaged zip archive"
                                                   : zipReason(error, sys, nullptr),
                                               named ? namedKind : Kind::kDocx));
    }
    if (findEntry(zip.get(), "word/document.xml") >= 0)
        return std::make_unique<DocumentText>(std::move(zip), Kind::kDocx, progress);
    const zip_int64_t mime = findEntry(zip.get(), "mimetype");
    std::string type;
    if (mime >= 0 && readSmall(zip.get(), mime, 256, type)) {
        while (!type.empty() && (type.back() == '\n' || type.back() == '\r' || type.back() == ' '))
            type.pop_back();
        if (type == kOdtMime) {
            const zip_int64_t content = findEntry(zip.get(), "content.xml");
            if (content < 0)
                return DocumentText::failed(
                    unreadable("no content.xml in the archive", Kind::kOdt));
            // An encrypted OpenDocument file keeps its zip entries plain but their bytes ciphered.
            std::string manifest;
            const zip_int64_t m = findEntry(zip.get(), "META-INF/manifest.xml");
            if (encrypted(zip.get(), content) ||
                (m >= 0 && readSmall(zip.get(), m, 1 << 20, manifest) &&
                 manifest.find("encryption-data") != std::string::npos))
                return DocumentText::failed(unreadable("encrypted", Kind::kOdt));
            return std::make_unique<DocumentText>(std::move(zip), Kind::kOdt, progress);
        }
    }
    if (!named) return nullptr;
    return DocumentText::failed(unreadable(namedKind == Kind::kOdt
                                               ? "not an OpenDocument text"
                                               : "no word/document.xml in the archive",
                                           namedKind));
}

}  // namespace readers
