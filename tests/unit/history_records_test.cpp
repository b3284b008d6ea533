/*
 * Checks how the history log is read back from text. Lines made by the support writer, in its
 * plain and its delimited form, go to parseRecord whole, cut, edited or with the note field
 * replaced, and what comes back is compared with what went in. Joined lines then go through
 * parseLog in one call, and through LogReader in pieces, where feed takes the bytes and end closes
 * the input. The last test sends random and damaged logs on into the timeline, the summary and the
 * views. The random numbers have fixed seeds, so every run tries the same inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "history/history.h"
#include "support/history_writer.h"

namespace {

using history::parseLog;
using history::parseRecord;
using history::Record;
using history_test::Moment;
using history_test::Totals;
using history_test::totalsOf;
using history_test::writtenRecord;

// The two ends of the range of a total. kMin lies one further from zero than kMax, so a reader
// that built its digits as a positive int64_t and negated them afterwards would overflow on it.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Turns a final CR LF into a lone LF by erasing the character before the last. A line with another
// end, or of fewer than two characters, comes back as it was.
std::string withoutCr(std::string line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.erase(line.size() - 2, 1);
    return line;
}

// Strips every CR and LF at the back, in whatever mix, so that a caller can put back exactly the
// end it wants to test. The check for empty comes first because back() on an empty string is
// undefined.
std::string withoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Whatever the writer puts in, the reader gets back: both forms, both line ends.
TEST(HistoryRecords, WriterRoundTrip) {
    // The plain form gives [Ch] seven columns, as the five blanks before 54 in the next test show.
    // 12345678 has eight digits and has to overrun them; 9999999 and 10000000 stand on either side
    // of the step from seven digits to eight.
    Totals wide = totalsOf(12345678, 9999999, 10000000, 1);
    wide[history::kSpaces] = 5000000000;
    wide[history::kSemicolons] = kMax;
    wide[history::kBraces] = kMin;
    Totals small = totalsOf(54, 9, 4, 1);
    // A negative value and a zero among small ones, so that the sign and the lone 0 are read back
    // in both forms too.
    small[history::kMinus] = -5;
    small[history::kPlus] = 0;
    struct Case {
        const char* what;
        std::string note;
        Totals totals;
        Moment at;
    };
    const Case cases[] = {
        {"nine-character note", "Chapter 3", totalsOf(54, 9, 4, 1), {1989, 3, 7, 9, 5}},
        {"no note", "", small, {2026, 12, 31, 23, 59}},
        {"twenty characters", "Twenty characters!!!", small, {2024, 2, 29, 0, 0}},
        {"quotes and commas", "say \"hi\", \"\"ok\"", small, {2026, 1, 1, 12, 30}},
        {"brackets", "a]b[c]", small, {2026, 6, 15, 7, 8}},
        {"UTF-8", "D\xC3\xA9j\xC3\xA0 vu \xE2\x80\x94 \xE7\xAB\xA0", small, {2026, 6, 15, 7, 8}},
        {"wide values run into the tags", "wide", wide, {2026, 6, 15, 7, 8}},
        {"leading blanks kept", "   indented", wide, {2026, 6, 15, 7, 8}},
    };
    for (const Case& c : cases) {
        for (bool delimited : {false, true}) {
            const std::string crlf = writtenRecord(delimited, c.note, c.totals, c.at);
            // parseRecord takes a line without its LF. A log split at LF leaves the CR on the
            // line, so one CR at the end must be accepted as well as none.
            for (const std::string& line : {withoutLineEnd(crlf) + "\r", withoutLineEnd(crlf)}) {
                SCOPED_TRACE(std::string(c.what) + (delimited ? ", delimited: " : ", plain: ") +
                             line);
                const std::optional<Record> r = parseRecord(line);
                ASSERT_TRUE(r.has_value());
                EXPECT_EQ(r->year, c.at.year);
                EXPECT_EQ(r->month, c.at.month);
                EXPECT_EQ(r->day, c.at.day);
                EXPECT_EQ(r->hour, c.at.hour);
                EXPECT_EQ(r->minute, c.at.minute);
                EXPECT_EQ(r->counts, c.totals);
                // The field holds twenty characters, filled up with blanks at the end. trimmedNote
                // takes those off but keeps blanks at the front: "   indented" comes back with its
                // three.
                EXPECT_EQ(history::trimmedNote(*r), c.note);
            }
        }
    }
}

// Every line the writer cannot have made is refused: cut short anywhere, or changed.
TEST(HistoryRecords, DamagedLinesRefused) {
    // Eight digits in the first total and quotes in the note make some of the cuts below fall
    // inside a wide value or inside the quoted words.
    const Totals t = totalsOf(12345678, 9, 4, 1);
    for (bool delimited : {false, true}) {
        const std::string line =
            withoutLineEnd(writtenRecord(delimited, "say \"hi\"", t, {2026, 12, 22, 5, 1}));
        // The uncut line has to parse first, or the refusals after it would prove nothing.
        ASSERT_TRUE(parseRecord(line).has_value());
        // n stops one short of the full length, so the last cut takes off just the closing bracket
        // or quote of the note.
        for (size_t n = 0; n < line.size(); ++n)
            EXPECT_FALSE(parseRecord(line.substr(0, n)).has_value()) << line.substr(0, n);
    }

    const std::string plain = withoutLineEnd(
        writtenRecord(false, "Chapter 3", totalsOf(54, 9, 4, 1), {1989, 3, 7, 9, 5}));
    const std::string delimited =
        withoutLineEnd(writtenRecord(true, "Chapter 3", totalsOf(54, 9, 4, 1), {1989, 3, 7, 9, 5}));
    // Replaces the first occurrence of `from`. A text that is not found fails the test here, so a
    // change in the writer's layout shows up as a stale edit and not as a damaged line that was
    // wrongly accepted.
    auto edit = [](std::string s, const std::string& from, const std::string& to) {
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string line;
    };
    // The edited lines start from records that parse. 30 February needs two edits, March to
    // February and then the 7th to the 30th. 9223372036854775808 is kMax + 1, the first value that
    // does not fit. "Chapter 3" has nine characters and eleven blanks after it, so taking the
    // blanks out or adding one breaks the width of twenty.
    const Case cases[] = {
        {"empty", ""},
        {"the CSV header", "time,note,characters,words"},
        {"month 13", edit(plain, "Mo03", "Mo13")},
        {"30 February", edit(edit(plain, "Mo03", "Mo02"), "Da07", "Da30")},
        {"hour 24", edit(plain, "Hr09", "Hr24")},
        {"minute 60", edit(delimited, "Min,05", "Min,60")},
        {"one-digit day", edit(plain, "Da07", "Da7")},
        {"value one column short", edit(plain, "[Ch]:     54", "[Ch]:    54")},
        {"value one column long", edit(plain, "[Ch]:     54", "[Ch]:      54")},
        {"leading zeros", edit(plain, "[Ch]:     54", "[Ch]:0000054")},
        {"minus zero", edit(delimited, "[Ch]:,54,", "[Ch]:,-0,")},
        {"blank in a delimited value", edit(delimited, "[Ch]:,54,", "[Ch]:, 54,")},
        {"empty delimited value", edit(delimited, "[Ch]:,54,", "[Ch]:,,")},
        {"value beyond 64 bits", edit(delimited, "[Ch]:,54,", "[Ch]:,9223372036854775808,")},
        {"misspelt tag", edit(plain, "[Wd]:", "[WD]:")},
        {"a tag missing", edit(delimited, "[T]:,7,", "")},
        {"forms mixed in one line", edit(plain, "[Ch]:     54", "[Ch]:,54,")},
        {"note unclosed", edit(plain, "3           ]", "3            ")},
        {"text after the note", plain + "x"},
        {"note quoted in the plain form",
         edit(plain, "[Chapter 3           ]", "\"Chapter 3           \"")},
        {"note short of twenty characters", edit(plain, "3           ]", "3]")},
        {"note beyond twenty characters", edit(plain, "3           ]", "3            ]")},
        {"carriage return inside", edit(plain, "Chapter", "Chap\rter")},
        {"two carriage returns", plain + "\r\r"},
        {"two records on a line", plain + plain},
    };
    for (const Case& c : cases) EXPECT_FALSE(parseRecord(c.line).has_value()) << c.what;
}

// Older writers put the note into the quotes unchanged. A delimited note field is read with its
// quotes paired when that gives the twenty characters of the field, otherwise as it stands when
// that does; a field that is twenty characters in neither reading is damaged.
TEST(HistoryRecords, QuotesInDelimitedNotes) {
    const std::string line =
        withoutLineEnd(writtenRecord(true, "Chapter 3", totalsOf(54, 9, 4, 1), {1989, 3, 7, 9, 5}));
    const std::string field = "\"Chapter 3           \"";
    ASSERT_EQ(line.substr(line.size() - field.size()), field);
    // Everything before the note's opening quote. The check above proves that the line ends with
    // this field, so each case below changes the note and nothing else.
    const std::string head = line.substr(0, line.size() - field.size());
    struct Case {
        std::string inner;
        std::optional<std::string> note;  // none: refused
    };
    // With the blanks, say ""hi"" is 22 characters as it stands and 20 once paired, while say "hi"
    // is 20 as it stands. The damaged say ""hi" is 21 as it stands, and its last quote has no
    // partner, so pairing does not rescue it. Chap"ter 3 is 21 and the shortened say "hi" is 19.
    const Case cases[] = {
        {"say \"\"hi\"\"" + std::string(12, ' '), "say \"hi\""},  // quotes doubled
        {"say \"hi\"" + std::string(12, ' '), "say \"hi\""},      // as typed
        {"\"\"" + std::string(18, ' '), "\"\""},  // two quotes typed: paired it is 19
        {"\"" + std::string(19, ' '), "\""},
        {"a\", b" + std::string(15, ' '), "a\", b"},
        {"Twenty characters!!\"", "Twenty characters!!\""},
        // Damaged: a doubled quote cut to one, a quote put in, a character lost, no field.
        {"say \"\"hi\"" + std::string(12, ' '), std::nullopt},
        {"Chap\"ter 3" + std::string(11, ' '), std::nullopt},
        {"say \"hi\"" + std::string(11, ' '), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Record> r = parseRecord(head + "\"" + c.inner + "\"");
        ASSERT_EQ(r.has_value(), c.note.has_value()) << c.inner;
        if (r) {
            EXPECT_EQ(history::trimmedNote(*r), *c.note) << c.inner;
        }
    }
}

// Joins records with an LF, a CR LF and no line end into one log. Damaged lines must not stop the
// reading or shift the numbers of those after them; lines are counted from 1.
TEST(HistoryRecords, LogLinesOfBothFormsAndEnds) {
    const std::string a = writtenRecord(false, "one", totalsOf(10, 1, 1, 1), {2026, 1, 1, 8, 0});
    const std::string b = writtenRecord(true, "two", totalsOf(20, 2, 2, 1), {2026, 1, 2, 8, 0});
    const std::string c = writtenRecord(false, "three", totalsOf(30, 3, 3, 1), {2026, 1, 3, 8, 0});
    // Lines 2 (damaged) and 4 (empty) are skipped; the last line has no line end.
    const std::string bytes = withoutCr(a) + a.substr(0, 100) + "\n" + b + "\n" + withoutLineEnd(c);
    const history::Log log = parseLog(bytes);
    ASSERT_EQ(log.records.size(), 3u);
    EXPECT_EQ(log.records.note(0), "one");
    EXPECT_EQ(log.records.note(1), "two");
    EXPECT_EQ(log.records.note(2), "three");
    EXPECT_EQ(log.badLines, (std::vector<size_t>{2, 4}));

    // Empty text has no line at all, so it has no bad line either. Two line ends make two empty
    // lines, and nothing after the last one counts as a third.
    EXPECT_TRUE(parseLog("").records.empty());
    EXPECT_EQ(parseLog("\n\n").badLines, (std::vector<size_t>{1, 2}));
}

// A log read in pieces of any size gives what a reading of the whole gives: every total kept
// whole in the packed records (the widest too), the notes, the times, and the numbers of the
// lines that are no record; a line longer than any record, however long, is one such line.
TEST(HistoryRecords, LogInPiecesPacksEveryRecord) {
    std::string log;
    std::vector<Record> expected;
    const Totals totals[] = {totalsOf(kMax, kMin, 0, 1), totalsOf(-1, 1, -64, 64),
                             totalsOf(12345678, 9, 4, 0), totalsOf(54, 9, 4, 1)};
    for (int k = 0; k < 8; ++k) {
        Totals t = totals[k % 4];
        // Gives every record one total at or near the end of the range, also those whose other
        // totals are small: kMax, kMax - 2, kMax - 4 and kMax - 6 for even k, kMin for odd k.
        t[history::kSemicolons] = k % 2 ? kMin : kMax - k;
        const std::string line = writtenRecord(k % 2 == 1, k % 3 ? "n\xC3\xB6te \"q\", x" : "", t,
                                               {2026, 1 + k, 1 + 3 * k, k, 7 * k});
        // What is expected comes from parseRecord, so this test compares the two ways of reading;
        // the round trip above covers the writer. value() throws if the line is refused.
        expected.push_back(parseRecord(withoutLineEnd(line)).value());
        log += line;
        if (k == 2) log += "junk\n";
        if (k == 5) log += std::string(5000, 'x') + "\r\n";
    }
    log += withoutLineEnd(log.substr(0, log.find('\n') + 1));  // an unended last record
    expected.push_back(expected.front());

    std::mt19937 rnd(7);
    for (int round = 0; round < 50; ++round) {
        // Declared before the reader, which writes into its records and gets its address for the
        // callback, so it is destroyed after the reader.
        history::Log got;
        history::LogReader reader(
            got.records,
            [](void* c, size_t line) { static_cast<history::Log*>(c)->badLines.push_back(line); },
            &got);
        for (size_t at = 0; at < log.size();) {
            // Round 0 feeds the whole log at once, rounds 1 to 24 pieces of 1 to 7 bytes, and the
            // rest pieces of 1 to 700. Small pieces can split a CR from its LF or a UTF-8
            // character in two. substr clips the last piece, so n may run past the end.
            const size_t n = round == 0 ? log.size() : 1 + rnd() % (round < 25 ? 7 : 700);
            reader.feed(std::string_view(log).substr(at, n));
            at += n;
        }
        // The last record has no line end, so it can be told to be complete only here; without
        // this call it would be lacking.
        reader.end();
        ASSERT_EQ(got.records.size(), expected.size());
        EXPECT_EQ(got.badLines, (std::vector<size_t>{4, 8}));
        for (size_t i = 0; i < expected.size(); ++i) {
            const Record& r = expected[i];
            EXPECT_EQ(got.records.counts(i), r.counts) << i;
            EXPECT_EQ(got.records.count(i, history::kSemicolons), r.counts[history::kSemicolons]);
            EXPECT_EQ(got.records.note(i), history::trimmedNote(r));
            EXPECT_EQ(got.records.day(i), history::dayNumber(r));
            EXPECT_EQ(got.records.hour(i) * 60 + got.records.minute(i), r.hour * 60 + r.minute);
            const Record back = got.records.at(i);
            EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute),
                      std::tie(r.year, r.month, r.day, r.hour, r.minute));
            EXPECT_EQ(back.counts, r.counts);
            // The packed records give the note back trimmed, without the blanks that fill it to
            // twenty characters.
            EXPECT_EQ(back.note, history::trimmedNote(r));
        }
    }
}

// Random bytes and randomly damaged logs: the reader and every view finish without a fault
// (this program runs under the sanitizers too).
TEST(HistoryRecords, RandomAndDamagedInputs) {
    std::mt19937 rnd(20261222);
    // n must not be 0, since it is the divisor; callers pass size() + 1 where a string may be
    // empty.
    auto below = [&](size_t n) { return static_cast<size_t>(rnd() % n); };
    auto render = [](const history::Log& log) {
        // The views are tried on logs with at least one record; random bytes will hardly ever hold
        // one.
        if (log.records.empty()) return;
        const history::Timeline p = history::timelineOf(log.records);
        for (int64_t goal : {0, 500}) {
            // A fixed day stands for today, so the result does not depend on the clock.
            const history::Summary s = history::summarize(p, history::dayNumber(2026, 6, 1), goal);
            history::summaryText(p, s);
            history::json(p, s);
            history::csvDays(p, goal);
        }
        history::csvRuns(p);
        for (int width : {1, 9, 40, 60, 80})
            for (bool unicode : {false, true}) {
                const history::Shape shape{width, 3, unicode};
                history::chart(p, shape);
                history::dayTable(p, 500, shape);
                history::runTable(p, shape);
            }
    };

    for (int round = 0; round < 300; ++round) {
        std::string bytes(below(2000), '\0');
        for (char& ch : bytes) ch = static_cast<char>(rnd());
        render(parseLog(bytes));
    }

    std::vector<std::string> good;
    // The step from kMax to kMin words is -(2^64 - 1), which does not fit in 64 bits, so the views
    // meet differences wider than the totals themselves.
    const Totals extremes[] = {totalsOf(kMax, kMax, kMax, kMax), totalsOf(kMin, kMin, kMin, kMin),
                               totalsOf(0, 0, 0, 0), totalsOf(54, 9, 4, 1)};
    for (int k = 0; k < 8; ++k)
        good.push_back(writtenRecord(k % 2 == 1, k % 3 == 0 ? "" : "n\xC3\xB6te \"q\", x",
                                     extremes[k % 4], {2026, 1 + k, 1 + 3 * k, k, 7 * k}));
    const std::string log = [&] {
        std::string s;
        for (const std::string& g : good) s += g;
        return s;
    }();
    const history::Log clean = parseLog(log);
    ASSERT_EQ(clean.records.size(), good.size());
    render(clean);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = log;
        for (size_t edits = 1 + below(6); edits > 0; --edits) {
            // The position may be one past the last byte. An insertion there appends; erasing and
            // overwriting need an existing byte and are skipped.
            const size_t at = below(bytes.size() + 1);
            switch (below(4)) {
                case 0:
                    bytes.insert(at, 1, static_cast<char>(rnd()));
                    break;
                case 1:
                    if (at < bytes.size()) bytes.erase(at, 1 + below(40));
                    break;
                case 2:
                    if (at < bytes.size()) bytes[at] = static_cast<char>(rnd());
                    break;
                default:
                    // Ten more digits can push a value past 64 bits, break a date or overfill a
                    // note.
                    bytes.insert(at, "0123456789");
                    break;
            }
        }
        render(parseLog(bytes));
    }
}

}  // namespace
