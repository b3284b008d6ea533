#include <limits>
#include <nlohmann/json.hpp>

#include "history/figures.h"
#include "history/history.h"
#include "platform/text/termtext.h"

namespace history {

namespace {

std::string added(const std::optional<Difference>& d) {
    return d ? figures::plainNumber(*d) : "";
}

}  // namespace

std::string csvRuns(const Timeline& p, bool crlf) {
    const char* const eol = crlf ? "\r\n" : "\n";
    std::string out = "time,note";
    for (int k = 0; k < kCountCount; ++k) {
        out += ',';
        out += counters::kTable[k].name;
        if (k == kWords) out += ",added";
    }
    out += eol;
    out.reserve(out.size() + p.records.size() * 130);
    for (size_t i = 0; i < p.records.size(); ++i) {
        const Record& r = p.records[i];
        out += figures::dateTime(r, 'T');
        out += ',';
        csv::appendField(out, termtext::safe(trimmedNote(r)));
        for (int k = 0; k < kCountCount; ++k) {
            out += ',';
            out += figures::number(r.counts[k]);
            if (k == kWords) {
                out += ',';
                out += added(p.added[i]);
            }
        }
        out += eol;
    }
    return out;
}

std::string csvDays(const Timeline& p, int64_t goal, bool crlf) {
    const char* const eol = crlf ? "\r\n" : "\n";
    std::string out = goal > 0 ? "date,runs,words,added,goal,characters,lines,files,note"
                               : "date,runs,words,added,characters,lines,files,note";
    out += eol;
    for (const Day& d : p.days) {
        out += figures::date(d.number) + "," + figures::number(static_cast<int64_t>(d.runs)) + ",";
        const Record* r = d.last ? &p.records[*d.last] : nullptr;
        auto count = [&](Count c) { return r ? figures::number(r->counts[c]) : std::string(); };
        out += count(kWords) + "," + added(d.added) + ",";
        if (goal > 0) out += std::string(figures::goalCell(goalReached(d, goal))) + ",";
        out += count(kCharacters) + "," + count(kLines) + "," + count(kFiles) + ",";
        csv::appendField(out, termtext::safe(d.note));
        out += eol;
    }
    return out;
}

namespace {

using Json = nlohmann::ordered_json;

// A difference as a JSON integer, or as a floating number beyond 64 bits.
Json jsonNumber(Difference d) {
    if (d >= std::numeric_limits<int64_t>::min() && d <= std::numeric_limits<int64_t>::max())
        return static_cast<int64_t>(d);
    return static_cast<double>(d);
}

Json jsonNumber(const std::optional<Difference>& d) {
    return d ? jsonNumber(*d) : Json();
}

}  // namespace

// Written item by item, each record and each day on a line of its own, so that a log of any
// size is never held as one tree.
std::string json(const Timeline& p, const Summary& s) {
    std::string out = "{\n  \"records\": [";
    out.reserve(p.records.size() * 520);
    auto item = [&out](const Json& j, bool first) {
        out += first ? "\n    " : ",\n    ";
        out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    for (size_t i = 0; i < p.records.size(); ++i) {
        const Record& r = p.records[i];
        Json counts = Json::object();
        for (int k = 0; k < kCountCount; ++k) counts[counters::kTable[k].name] = r.counts[k];
        item({{"time", figures::dateTime(r, 'T')},
              {"note", termtext::safe(trimmedNote(r))},
              {"found_files", r.counts[kFiles] != 0},
              {"added", jsonNumber(p.added[i])},
              {"counts", std::move(counts)}},
             i == 0);
    }
    out += "\n  ],\n  \"days\": [";
    for (size_t k = 0; k < p.days.size(); ++k) {
        const Day& d = p.days[k];
        const Record* r = d.last ? &p.records[*d.last] : nullptr;
        auto count = [&](Count c) { return r ? Json(r->counts[c]) : Json(); };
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
        item(day, k == 0);
    }
    Json summary = {{"first_day", figures::date(p.days.front().number)},
                    {"last_day", figures::date(p.days.back().number)},
                    {"runs", s.runs},
                    {"runs_without_files", s.runsWithoutFiles},
                    {"days_spanned", s.daysSpanned},
                    {"days_written", s.daysWritten},
                    {"words_added", jsonNumber(s.wordsAdded)}};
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
    summary["streak"] = s.streak;
    summary["longest_streak"] = s.longestStreak;
    summary["longest_streak_end"] =
        s.longestStreak > 0 ? Json(figures::date(s.longestEnd)) : Json();
    out += "\n  ],\n  \"summary\": ";
    for (char c : summary.dump(2, ' ', false, Json::error_handler_t::replace)) {
        out += c;
        if (c == '\n') out += "  ";
    }
    out += "\n}\n";
    return out;
}

}  // namespace history
