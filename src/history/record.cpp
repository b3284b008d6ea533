#include <algorithm>
#include <chrono>
#include <limits>

#include "history/history.h"
#include "platform/text/celltext.h"

namespace history {

namespace {

// The plain form pads each total to this many columns; wider ones run into the next tag.
constexpr size_t kPlainWidth = 7;

// Reads a line from left to right; every step fails without moving on a mismatch.
class Cursor {
  public:
    explicit Cursor(std::string_view s) : s_(s) {}

    bool literal(std::string_view text) {
        if (s_.substr(i_, text.size()) != text) return false;
        i_ += text.size();
        return true;
    }

    // Exactly n decimal digits.
    bool digits(size_t n, int& value) {
        if (s_.size() - i_ < n) return false;
        int v = 0;
        for (size_t k = 0; k < n; ++k) {
            const char c = s_[i_ + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        value = v;
        i_ += n;
        return true;
    }

    // A signed decimal as printf writes it: an optional minus, no leading zero, no "-0".
    // Returns the number of characters taken, 0 when there is none.
    size_t integer(int64_t& value) {
        size_t k = i_;
        const bool negative = k < s_.size() && s_[k] == '-';
        if (negative) ++k;
        const size_t first = k;
        // Accumulated as a negative number, so that the most negative value fits.
        int64_t v = 0;
        constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
        for (; k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; ++k) {
            const int d = s_[k] - '0';
            if (v < (kMin + d) / 10) return 0;
            v = v * 10 - d;
        }
        const size_t n = k - first;
        if (n == 0 || (n > 1 && s_[first] == '0') || (negative && v == 0)) return 0;
        if (!negative) {
            if (v == kMin) return 0;
            v = -v;
        }
        value = v;
        const size_t taken = k - i_;
        i_ = k;
        return taken;
    }

    size_t spaces() {
        size_t n = 0;
        while (i_ < s_.size() && s_[i_] == ' ') ++i_, ++n;
        return n;
    }

    std::string_view rest() const { return s_.substr(i_); }

  private:
    std::string_view s_;
    size_t i_ = 0;
};

bool validDate(const Record& r) {
    using namespace std::chrono;
    const year_month_day ymd{year{r.year}, month{static_cast<unsigned>(r.month)},
                             day{static_cast<unsigned>(r.day)}};
    return ymd.ok() && r.hour <= 23 && r.minute <= 59;
}

bool dateTime(Cursor& c, bool delimited, Record& r) {
    if (delimited) {
        return c.literal("Mo,") && c.digits(2, r.month) && c.literal(",Da,") &&
               c.digits(2, r.day) && c.literal(",Yr,") && c.digits(4, r.year) &&
               c.literal(",Hr,") && c.digits(2, r.hour) && c.literal(",Min,") &&
               c.digits(2, r.minute) && c.literal(",") && validDate(r);
    }
    return c.literal("Mo") && c.digits(2, r.month) && c.literal("Da") && c.digits(2, r.day) &&
           c.literal("Yr") && c.digits(4, r.year) && c.literal("Hr") && c.digits(2, r.hour) &&
           c.literal("Min") && c.digits(2, r.minute) && validDate(r);
}

bool totals(Cursor& c, bool delimited, Record& r) {
    for (int k = 0; k < kCountCount; ++k) {
        if (!c.literal(counters::kTable[k].tag)) return false;
        if (delimited) {
            if (!c.literal(",") || c.integer(r.counts[k]) == 0 || !c.literal(",")) return false;
        } else {
            // Right-aligned in seven columns, or as wide as the digits need.
            const size_t pad = c.spaces();
            const size_t n = c.integer(r.counts[k]);
            if (n == 0 || (pad > 0 && pad + n != kPlainWidth)) return false;
        }
    }
    return true;
}

// The note field as written: exactly twenty characters, never holding a line break (the writer
// turns those into spaces).
bool plausibleNote(std::string_view note) {
    int cells = 0;
    for (size_t i = 0; i < note.size();) {
        if (note[i] == '\r' || note[i] == '\0') return false;
        i += static_cast<size_t>(dos::characterBytes(note.data() + i, note.size() - i));
        ++cells;
    }
    return cells == kNoteCells;
}

// The text with each pair of quotes made one, or nothing when a quote stands alone.
std::optional<std::string> undoubled(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' && (++i == text.size() || text[i] != '"')) return std::nullopt;
        out += text[i];
    }
    return out;
}

bool note(Cursor& c, bool delimited, Record& r) {
    const std::string_view rest = c.rest();
    const char open = delimited ? '"' : '[', close = delimited ? '"' : ']';
    if (rest.size() < 2 || rest.front() != open || rest.back() != close) return false;
    const std::string_view inner = rest.substr(1, rest.size() - 2);
    if (delimited) {
        // Today's writer doubles each quote of the note; older writers wrote it unchanged. At
        // most one of the two readings gives the twenty characters of the field (undoubling
        // shortens it by one for each pair), and that one is the note.
        if (std::optional<std::string> n = undoubled(inner); n && plausibleNote(*n)) {
            r.note = std::move(*n);
            return true;
        }
    }
    r.note = inner;
    return plausibleNote(r.note);
}

}  // namespace

bool parseRecord(std::string_view line, Record& r) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool delimited = line.size() > 2 && line[2] == ',';
    Cursor c(line);
    return dateTime(c, delimited, r) && totals(c, delimited, r) && note(c, delimited, r);
}

std::optional<Record> parseRecord(std::string_view line) {
    Record r;
    if (!parseRecord(line, r)) return std::nullopt;
    return r;
}

namespace {

// The totals are packed as variable-length numbers: seven bits a byte, the last byte without
// its top bit; a signed total is first folded so that small magnitudes of either sign are short.
void pack(std::string& out, int64_t v) {
    uint64_t u = (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
    while (u >= 0x80) {
        out += static_cast<char>(u | 0x80);
        u >>= 7;
    }
    out += static_cast<char>(u);
}

int64_t unpack(const char*& p) {
    uint64_t u = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        u |= uint64_t{b & 0x7fu} << shift;
        if (b < 0x80) break;
    }
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

}  // namespace

void Records::reserveFor(size_t logBytes) {
    // A record line is at least 150 bytes and packs into fewer bytes than it has. Beyond a
    // log of 512 MiB the room grows as records come, so that no huge room is asked for at once.
    logBytes = std::min(logBytes, size_t{512} << 20);
    entries_.reserve(logBytes / 150 + 1);
    bytes_.reserve(logBytes / 2);
}

void Records::add(const Record& r) {
    const std::string_view note = trimmedNote(r);
    entries_.push_back({bytes_.size(), static_cast<int32_t>(dayNumber(r)),
                        static_cast<uint16_t>(r.hour * 60 + r.minute),
                        static_cast<uint8_t>(note.size())});
    bytes_ += note;
    for (int64_t v : r.counts) pack(bytes_, v);
}

int64_t Records::count(size_t i, Count c) const {
    const char* p = bytes_.data() + entries_[i].at + entries_[i].noteBytes;
    for (int k = 0; k < c; ++k)
        while (static_cast<unsigned char>(*p++) >= 0x80) {
        }
    return unpack(p);
}

std::array<int64_t, kCountCount> Records::counts(size_t i) const {
    std::array<int64_t, kCountCount> all{};
    const char* p = bytes_.data() + entries_[i].at + entries_[i].noteBytes;
    for (int64_t& v : all) v = unpack(p);
    return all;
}

std::string_view Records::note(size_t i) const {
    return std::string_view(bytes_).substr(entries_[i].at, entries_[i].noteBytes);
}

Record Records::at(size_t i) const {
    Record r;
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{day(i)}}};
    r.year = static_cast<int>(ymd.year());
    r.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    r.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    r.hour = hour(i);
    r.minute = minute(i);
    r.counts = counts(i);
    r.note = note(i);
    return r;
}

void Records::sortByDate() {
    auto byDay = [](const Entry& a, const Entry& b) { return a.day < b.day; };
    // A log is in date order unless the clock was changed or logs were joined.
    if (!std::is_sorted(entries_.begin(), entries_.end(), byDay))
        std::stable_sort(entries_.begin(), entries_.end(), byDay);
}

namespace {

// No record line is longer: the date, twenty tags with the widest totals, and a note of twenty
// four-byte characters with every quote doubled.
constexpr size_t kLongestRecord = 1024;

}  // namespace

void LogReader::line(std::string_view text) {
    ++number_;
    if (!tooLong_ && parseRecord(text, scratch_))
        into_.add(scratch_);
    else
        bad_(context_, number_);
    tooLong_ = false;
}

void LogReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            // The start of a line, kept for the next bytes while it may still be a record.
            partial_ += bytes;
            if (partial_.size() > kLongestRecord) tooLong_ = true, partial_.clear();
            return;
        }
        if (partial_.empty()) {
            line(bytes.substr(0, end));
        } else {
            partial_ += bytes.substr(0, end);
            line(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

void LogReader::end() {
    if (!partial_.empty() || tooLong_) line(partial_);
    partial_.clear();
}

Log parseLog(std::string_view bytes) {
    Log log;
    LogReader reader(
        log.records,
        [](void* context, size_t line) { static_cast<Log*>(context)->badLines.push_back(line); },
        &log);
    reader.feed(bytes);
    reader.end();
    return log;
}

std::string_view trimmedNote(const Record& r) {
    std::string_view n = r.note;
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    return n;
}

}  // namespace history
