/*
 * Writes a timeline as CSV, by record or by day, or as one JSON document. Each writer builds a row
 * or an item in a string and appends it to an Output, which keeps the text or passes it on to its
 * file once 64 KiB have gathered. With a file, finish() has to come last: it writes what is still
 * held and reports the first failure.
 */
#include <cerrno>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "history/figures.h"
#include "history/history.h"
#include "platform/text/termtext.h"

namespace history {

namespace {

// No difference gives an empty cell, so a record without files can be told from one that added "0"
// words.
std::string added(const std::optional<Difference>& d) {
    return d ? figures::plainNumber(*d) : "";
}

}  // namespace

void csvRuns(const Timeline& p, bool crlf, Output& out) {
    const char* const eol = crlf ? "\r\n" : "\n";
    const Records& rs = p.records;
    std::string row = "time,note";
    // Header and rows walk the same table and both put "added" right after the words; changing one
    // loop alone would shift the columns.
    for (int k = 0; k < kCountCount; ++k) {
        row += ',';
        row += counters::kTable[k].name;
        if (k == kWords) row += ",added";
    }
    row += eol;
    out += row;
    for (size_t i = 0; i < rs.size(); ++i) {
        row = figures::dateTime(rs, i, 'T') + ",";
        csv::appendField(row, termtext::safe(rs.note(i)));
        const std::array<int64_t, kCountCount> counts = rs.counts(i);
        for (int k = 0; k < kCountCount; ++k) {
            row += ',';
            row += figures::number(counts[k]);
            if (k == kWords) row += "," + added(p.added(i));
        }
        row += eol;
        out += row;
    }
}

namespace {

std::string onePlace(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

void csvDays(const Timeline& p, int64_t goal, const Plan& plan, bool crlf, Output& out) {
    const char* const eol = crlf ? "\r\n" : "\n";
    std::string row = "date,runs,words,added,";
    // The goal and target columns hang on the same two conditions here and in the rows, which
    // keeps their cells under the right names.
    if (goal > 0) row += "goal,";
    row += "characters,lines,files,";
    if (plan.target > 0)
        row +=
            "words_needed,writing_days_left,needed_per_writing_day,pace_7_days,pace_28_days,"
            "target_at_pace_7_days,target_at_pace_28_days,";
    row += "note";
    row += eol;
    out += row;
    for (const Day& d : p.days) {
        row = figures::date(d.number) + "," + figures::number(static_cast<int64_t>(d.runs)) + ",";
        // A day whose runs found no files has no last record: its totals stay empty instead of
        // reading as 0.
        auto count = [&](Count c) {
            return d.last ? figures::number(p.records.count(*d.last, c)) : std::string();
        };
        row += count(kWords) + "," + added(d.added) + ",";
        if (goal > 0) row += std::string(figures::goalCell(goalReached(d, goal))) + ",";
        row += count(kCharacters) + "," + count(kLines) + "," + count(kFiles) + ",";
        if (plan.target > 0) {
            // Where the plan stood at the end of that day.
            const Standing st = standingOf(p, plan, d.number);
            row += figures::plainNumber(st.needed) + ",";
            // Empty without a deadline, but 0 once the deadline has passed.
            row += st.daysLeft ? figures::number(*st.daysLeft) + "," : ",";
            row += added(st.neededPerDay) + ",";
            // Two passes, because the header lists both paces before both dates.
            for (const Standing::Pace& pace : st.pace)
                row += (pace.perDay ? onePlace(*pace.perDay) : "") + ",";
            for (const Standing::Pace& pace : st.pace)
                row += (pace.reachedOn ? figures::date(*pace.reachedOn) : "") + ",";
        }
        csv::appendField(row, termtext::safe(d.note));
        row += eol;
        out += row;
    }
}

std::string csvRuns(const Timeline& p, bool crlf) {
    Output out;
    csvRuns(p, crlf, out);
    return out.text();
}

std::string csvDays(const Timeline& p, int64_t goal, const Plan& plan, bool crlf) {
    Output out;
    csvDays(p, goal, plan, crlf, out);
    return out.text();
}

namespace {

using Json = nlohmann::ordered_json;

// A difference as a JSON integer, or as a floating number beyond 64 bits.
Json jsonNumber(Difference d) {
    // Compared in 128 bits, so the cast loses nothing. The widest difference of two totals,
    // 18446744073709551615, goes the other way and becomes a double, about 1.8446744073709552e19.
    if (d >= std::numeric_limits<int64_t>::min() && d <= std::numeric_limits<int64_t>::max())
        return static_cast<int64_t>(d);
    return static_cast<double>(d);
}

Json jsonNumber(const std::optional<Difference>& d) {
    return d ? jsonNumber(*d) : Json();
}

// The plan, and where it stands today.
Json standingJson(const Plan& plan, const Standing& st) {
    auto date = [](const std::optional<DayNumber>& d) {
        return d ? Json(figures::date(*d)) : Json();
    };
    Json days = Json::array();
    std::string names = figures::writingDayNames(plan);
    // Each name is three letters and a comma: "mon,wed,fri" is cut at 0, 4 and 8.
    for (size_t at = 0; at < names.size(); at += 4) days.push_back(names.substr(at, 3));
    Json j = {{"words", plan.target},
              {"deadline", date(plan.deadline)},
              {"writing_days", std::move(days)},
              {"words_written", jsonNumber(st.words)},
              {"words_needed", jsonNumber(st.needed)},
              {"reached", st.reached},
              {"deadline_passed", st.deadlinePassed},
              {"writing_days_left", st.daysLeft ? Json(*st.daysLeft) : Json()},
              {"needed_per_writing_day", jsonNumber(st.neededPerDay)}};
    for (const Standing::Pace& pace : st.pace) {
        // Keys come from the window's length, as "pace_7_days"; csvDays spells the same names out,
        // so a change of the windows has to be made there too.
        const std::string days = std::to_string(pace.days);
        j["pace_" + days + "_days"] = pace.perDay ? Json(*pace.perDay) : Json();
        j["target_at_pace_" + days + "_days"] = date(pace.reachedOn);
    }
    return j;
}

std::string jsonText(const Json& j) {
    // Indent -1 keeps the value on one line. Bytes that are not valid UTF-8 become U+FFFD, where
    // the default handler would throw halfway through the document.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Written item by item, each record and each day on a line of its own, so that a log of any
// size is never held as one tree. A record is written by hand, as nlohmann-json would write it:
// there are many of them.
void json(const Timeline& p, const Summary& s, Output& out) {
    const Records& rs = p.records;
    out += "{\n  \"records\": [";
    std::string item;
    for (size_t i = 0; i < rs.size(); ++i) {
        item = i == 0 ? "\n    " : ",\n    ";
        item += "{\"time\":\"" + figures::dateTime(rs, i, 'T') + "\",\"note\":";
        item += jsonText(termtext::safe(rs.note(i)));
        const std::array<int64_t, kCountCount> counts = rs.counts(i);
        item += counts[kFiles] != 0 ? ",\"found_files\":true" : ",\"found_files\":false";
        item += ",\"added\":" + jsonText(jsonNumber(p.added(i))) + ",\"counts\":{";
        for (int k = 0; k < kCountCount; ++k) {
            if (k > 0) item += ',';
            item += '"';
            // Names go in unescaped, so a counter's name must not hold a quote or a backslash.
            item += counters::kTable[k].name;
            item += "\":" + figures::number(counts[k]);
        }
        item += "}}";
        out += item;
    }
    out += "\n  ],\n  \"days\": [";
    for (size_t k = 0; k < p.days.size(); ++k) {
        const Day& d = p.days[k];
        auto count = [&](Count c) { return d.last ? Json(rs.count(*d.last, c)) : Json(); };
        Json day = {{"date", figures::date(d.number)},
                    {"runs", d.runs},
                    {"words", count(kWords)},
                    {"added", jsonNumber(d.added)}};
        if (s.goal > 0) {
            const std::optional<bool> reached = goalReached(d, s.goal);
            day["goal_reached"] = reached ? Json(*reached) : Json();
        }
        day["characters"] = count(kCharacters);
        day["lines"] = count(kLines);
        day["files"] = count(kFiles);
        day["note"] = termtext::safe(d.note);
        out += k == 0 ? "\n    " : ",\n    ";
        out += jsonText(day);
    }
    // Needs at least one day: front() and back() are undefined on an empty vector.
    Json summary = {{"first_day", figures::date(p.days.front().number)},
                    {"last_day", figures::date(p.days.back().number)},
                    {"runs", s.runs},
                    {"runs_without_files", s.runsWithoutFiles},
                    {"days_spanned", s.daysSpanned},
                    {"days_written", s.daysWritten},
                    {"words_added", jsonNumber(s.wordsAdded)}};
    // The mean over the days written, not the days spanned: 3000 words on 4 such days give 750.
    summary["words_per_day_written"] =
        s.wordsAdded && s.daysWritten > 0
            ? Json(static_cast<double>(*s.wordsAdded) / static_cast<double>(s.daysWritten))
            : Json();
    summary["best_day"] = s.bestDay ? Json(figures::date(p.days[*s.bestDay].number)) : Json();
    summary["today_added"] = jsonNumber(s.todayAdded);
    if (s.goal > 0) {
        summary["goal"] = s.goal;
        summary["goal_days"] = s.goalDays;
        summary["goal_left_today"] = jsonNumber(s.goalLeft);
    }
    if (s.standing) summary["target"] = standingJson(s.plan, *s.standing);
    summary["streak"] = s.streak;
    summary["longest_streak"] = s.longestStreak;
    // A longestEnd of 0 would read as 1970-01-01, so null is written when there is no streak.
    summary["longest_streak_end"] =
        s.longestStreak > 0 ? Json(figures::date(s.longestEnd)) : Json();
    out += "\n  ],\n  \"summary\": ";
    std::string text;
    // The summary is laid out as if it stood alone; two spaces after each line break move it one
    // level in. dump escapes line breaks inside strings, so only those of the layout are met.
    for (char c : summary.dump(2, ' ', false, Json::error_handler_t::replace)) {
        text += c;
        if (c == '\n') text += "  ";
    }
    out += text;
    out += "\n}\n";
}

std::string json(const Timeline& p, const Summary& s) {
    Output out;
    json(p, s, out);
    return out.text();
}

// Needs a file. After the first failure nothing more is written and that error is kept, but the
// text is still dropped so that it doesn't pile up. EIO stands in when errno is 0.
void Output::drain() {
    if (error_ == 0 && std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size())
        error_ = errno != 0 ? errno : EIO;
    text_.clear();
}

// Without a file the text simply stays. Otherwise drain() comes before the flush, which only
// covers what fwrite has taken. An earlier error wins over one of the flush, and the file is left
// open.
bool Output::finish() {
    if (file_ == nullptr) return true;
    drain();
    if (std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    errno = error_;
    return error_ == 0;
}

}  // namespace history
