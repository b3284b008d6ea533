#include "cmdline/cmdline.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counters/counters.h"
#include "platform/process/process.h"
#include "platform/text/ascii.h"
#include "platform/text/celltext.h"
#include "screen/lines.h"

namespace {

// The options the slot rules of a run read in their order, and the ones main acts on; every
// other row is `plain`.
enum class Rule { plain, output, note, help, version };

// How the letter form -X (and /X) is read.
enum class Letter {
    none,   // no letter form
    rest,   // -X, whatever follows it in the argument (-delimit is -d)
    glued,  // -XVALUE: the rest of the argument is the value, even when empty
    next,   // -X VALUE: the next argument; a joined -XVALUE counts as the two
    alone,  // exactly -X: -h; no "/" form
};
// How the long form --name takes a value.
enum class Value {
    none,      // --name only
    required,  // --name=VALUE or --name VALUE
    optional,  // --name or --name=VALUE
};

// The modes an option belongs to.
constexpr unsigned kRun = 1u << static_cast<int>(Mode::run);
constexpr unsigned kReport = 1u << static_cast<int>(Mode::report);
constexpr unsigned kHistory = 1u << static_cast<int>(Mode::history);
constexpr unsigned kText = 1u << static_cast<int>(Mode::text);
constexpr unsigned kEvery = kRun | kReport | kHistory | kText;
// The modes that walk file patterns.
constexpr unsigned kWalks = kRun | kReport | kText;

// Sets what an option asks for from its value (given: a value was there, even an empty one);
// returns why the value is wrong, or "" when it is right.
using Apply = std::string (*)(Options& o, const std::string& value, bool given);

struct OptionRow {
    const char* longName;  // after "--"
    char letter;           // upper case; '\0' for none
    Letter letterForm;
    Value value;
    unsigned modes;  // where it may stand; elsewhere it is a usage error
    Apply apply;     // null when the slot rules, main or the mode itself act on it
    Rule rule = Rule::plain;
    bool selects = false;  // a mode option: it chooses `mode`, and stands anywhere before "--"
    Mode mode = Mode::run;
};

std::string format(Options& o, OutputFormat f) {
    if (o.format != OutputFormat::table && o.format != f)
        return "--csv and --json do not go together";
    o.format = f;
    return "";
}

// A goal of words a day: a whole number from 1.
bool goalOf(const std::string& text, int64_t& goal) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || n <= 0)
        return false;
    goal = n;
    return true;
}

std::string color(Options& o, const std::string& v, bool given) {
    if (!given || v == "always")
        o.color = ColorWhen::always;
    else if (v == "never")
        o.color = ColorWhen::never;
    else if (v == "auto")
        o.color = ColorWhen::automatic;
    else
        return "--color takes auto, always or never, not '" + v + "'";
    return "";
}

std::string markdown(Options& o, const std::string& v, bool given) {
    if (!given)
        o.markdown = 1;
    else if (v == "code")
        o.markdown = 2;
    else
        return "--markdown takes code (--markdown=code), not '" + v + "'";
    return "";
}

std::string historyLog(Options& o, const std::string& v, bool given) {
    if (!given) return "";
    if (!o.log.empty()) return "more than one LOG";
    if (v.empty()) return "an empty LOG";
    o.log = v;
    return "";
}

// Every option of every mode, declared once: its long name, its letter and how the letter form
// reads its value, how the long form takes one, the modes it belongs to and what it sets.
// getArguments finds each option here, takes its value, refuses it outside its modes and calls
// its apply. Adding an option is one row (and its field in Options); adding a mode is one row
// that `selects` it, a value of Mode, and main's case for it.
// clang-format off
constexpr OptionRow kOptionTable[] = {
    // long name  letter letter form    long value       modes
    {"output",     'O',  Letter::glued, Value::required, kRun | kReport, nullptr, Rule::output},
    {"delimited",  'D',  Letter::rest,  Value::none,     kRun | kReport,
     [](Options& o, const std::string&, bool) { o.delimitedOutput = 1; return std::string(); }},
    {"note",       'N',  Letter::next,  Value::required, kRun | kReport, nullptr, Rule::note},
    {"no-confirm", 'S',  Letter::rest,  Value::none,     kRun | kReport,
     [](Options& o, const std::string&, bool) { o.suppressWarning = 1; return std::string(); }},
    {"unicode",    'U',  Letter::rest,  Value::none,     kWalks,
     [](Options& o, const std::string&, bool) { o.unicodeCounts = 1; return std::string(); }},
    {"markdown",   '\0', Letter::none,  Value::optional, kWalks, markdown},
    {"exclude",    '\0', Letter::none,  Value::required, kWalks,
     [](Options& o, const std::string& v, bool) {
         if (v.empty()) return std::string("option '--exclude' needs a pattern");
         o.exclude.push_back(v);
         return std::string();
     }},
    {"no-ignore",  '\0', Letter::none,  Value::none,     kWalks,
     [](Options& o, const std::string&, bool) { o.noIgnore = true; return std::string(); }},
    {"color",      '\0', Letter::none,  Value::optional, kEvery, color},
    {"report",     '\0', Letter::none,  Value::none,     kReport, nullptr, Rule::plain, true,
     Mode::report},
    {"history",    '\0', Letter::none,  Value::optional, kHistory, historyLog, Rule::plain, true,
     Mode::history},
    {"text",       '\0', Letter::none,  Value::none,     kText, nullptr, Rule::plain, true,
     Mode::text},
    {"csv",        '\0', Letter::none,  Value::none,     kReport | kHistory,
     [](Options& o, const std::string&, bool) { return format(o, OutputFormat::csv); }},
    {"json",       '\0', Letter::none,  Value::none,     kReport | kHistory,
     [](Options& o, const std::string&, bool) { return format(o, OutputFormat::json); }},
    {"crlf",       '\0', Letter::none,  Value::none,     kReport | kHistory,
     [](Options& o, const std::string&, bool) { o.crlf = true; return std::string(); }},
    {"files0-from", '\0', Letter::none, Value::required, kReport,
     [](Options& o, const std::string& v, bool) {
         if (v.empty())
             return std::string("option '--files0-from' needs a file of names (- for standard "
                                "input)");
         o.files0From = v;
         return std::string();
     }},
    {"summary",    '\0', Letter::none,  Value::none,     kReport,
     [](Options& o, const std::string&, bool) { o.summary = true; return std::string(); }},
    {"columns",    '\0', Letter::none,  Value::required, kReport,
     [](Options& o, const std::string& v, bool) {
         if (v.empty()) return std::string("option '--columns' needs a list of counters");
         o.columns = v;  // the report knows the counters' names
         return std::string();
     }},
    {"runs",       '\0', Letter::none,  Value::none,     kHistory,
     [](Options& o, const std::string&, bool) { o.runs = true; return std::string(); }},
    {"days",       '\0', Letter::none,  Value::none,     kHistory,
     [](Options& o, const std::string&, bool) { o.days = true; return std::string(); }},
    {"watch",      '\0', Letter::none,  Value::none,     kRun,
     [](Options& o, const std::string&, bool) { o.watch = true; return std::string(); }},
    {"goal",       '\0', Letter::none,  Value::required, kRun | kHistory,
     [](Options& o, const std::string& v, bool) {
         return goalOf(v, o.goal) ? std::string() : "--goal needs a whole number of words from 1";
     }},
    {"target",     '\0', Letter::none,  Value::required, kHistory,
     [](Options& o, const std::string& v, bool) {
         return goalOf(v, o.target) ? std::string()
                                    : "--target needs a whole number of words from 1";
     }},
    {"deadline",   '\0', Letter::none,  Value::required, kHistory,
     [](Options& o, const std::string& v, bool) {
         o.deadline = v;  // the history knows dates
         return v.empty() ? "--deadline needs a date of the form 2026-12-31" : std::string();
     }},
    {"writing-days", '\0', Letter::none, Value::required, kHistory,
     [](Options& o, const std::string& v, bool) {
         o.writingDays = v;  // the history knows the days of the week
         return v.empty() ? "--writing-days needs days of the week such as mon,tue,thu or mon-fri"
                          : std::string();
     }},
    {"help",       'H',  Letter::alone, Value::none,     kEvery, nullptr, Rule::help},
    {"version",    '\0', Letter::none,  Value::none,     kEvery, nullptr, Rule::version},
};
// clang-format on

const char* modeName(Mode m) {
    return m == Mode::report    ? "--report"
           : m == Mode::history ? "--history"
           : m == Mode::text    ? "--text"
                                : "a run";
}

// A "/" counts as an option's mark only as the first character of an argument with no other
// "/" in it: anywhere else, on Linux, it separates directories.
bool slashOption(std::string_view s) {
    return !s.empty() && s[0] == '/' && s.find('/', 1) == std::string_view::npos;
}

// One argument, as it is read.
struct Word {
    explicit Word(std::string text) : typed(std::move(text)) {}
    std::string typed;               // as the shell gave it (a joined -nNote: "-n")
    const OptionRow* row = nullptr;  // the option it is, or null
    bool unknown = false;            // starts with "-" and is no option
    bool print = false;              // PRINT
    bool valueWord = false;          // the value of the option before it
    bool valueNext = false;          // its value is the next word
    bool hasValue = false;           // the value is in the word itself (-oFILE, --name=VALUE)
    std::string value;               // that value
    std::string usage;               // what is wrong with it, when it is refused
    // What the 64-character limit measures, when not `typed`: a long option with "=" as its
    // short form would be typed (--output=F as -oF, --note=N as the word N), so that both take
    // the same values. A value given as the next argument is measured as typed, as -n's is.
    std::string measured;
    const std::string& measuredText() const { return measured.empty() ? typed : measured; }
    std::string name() const {  // the option as the messages name it
        if (row == nullptr) return typed;
        return typed.compare(0, 2, "--") == 0 ? std::string("--") + row->longName
                                              : typed.substr(0, 2);
    }
};

const OptionRow* longOption(std::string_view name) {
    for (const OptionRow& r : kOptionTable)
        if (name == r.longName) return &r;
    return nullptr;
}

const OptionRow* letterOption(char c, bool slash) {
    for (const OptionRow& r : kOptionTable)
        if (r.letterForm != Letter::none && r.letter == dos::upperAscii(c) &&
            !(slash && r.letterForm == Letter::alone))
            return &r;
    return nullptr;
}

// One word before "--". A LOG of the history may look like a "/" option or be "-": there, only
// "-" options count (slashes false).
Word classify(const std::string& w, bool slashes) {
    Word word{w};
    if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
        const size_t eq = w.find('=');
        const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        word.row = longOption(name);
        if (word.row == nullptr) {
            word.unknown = true;
            word.usage = "unknown option '" + w + "'";
        } else if (eq != std::string::npos) {
            if (word.row->value == Value::none) {
                word.unknown = true;
                word.usage = "option '--" + name + "' takes no value";
            }
            word.hasValue = true;
            word.value = w.substr(eq + 1);
            word.measured = word.row->rule == Rule::output ? "-o" + word.value : word.value;
        } else {
            word.valueNext = word.row->value == Value::required;
        }
        return word;
    }
    const bool slash = slashes && slashOption(w);
    // A lone "-" is no option: standard input, or a LOG of that name.
    if ((w[0] == '-' && w.size() > 1) || slash) {
        word.row = w.size() >= 2 ? letterOption(w[1], slash) : nullptr;
        if (word.row != nullptr && word.row->letterForm == Letter::alone && w.size() > 2)
            word.row = nullptr;
        if (word.row == nullptr) {
            if (w[0] == '-') {
                word.unknown = true;
                word.usage = "unknown option '" + w + "'";
            }
            return word;
        }
        if (word.row->letterForm == Letter::glued) {
            word.hasValue = true;
            word.value = w.substr(2);
        }
        word.valueNext = word.row->letterForm == Letter::next;
        return word;
    }
    word.print = dos::equalsUpperAscii(w, "PRINT");
    return word;
}

// The words of the command line before "--", as the slot rules take them, and the arguments
// after it. The shell hands the words over split and unquoted, so -n"My note" arrives as the
// one word -nMy note: such a word becomes the option and, as the next word, the note as typed.
// The word after an option that takes the next argument is its value and is never read as an
// option itself. An empty word ("") is dropped, since an empty pair of quotes makes no argument.
struct Words {
    std::vector<Word> before;        // up to a lone "--" that is no value
    std::vector<std::string> after;  // after it, every one a file pattern (or the LOG)
    bool ended = false;              // a "--" ended the options
};

Words readWords(int count, char** arguments, bool slashes) {
    Words words;
    bool valueNext = false;
    for (int k = 1; k <= count; ++k) {
        const std::string w = arguments[k] != nullptr ? arguments[k] : "";
        if (w.empty()) continue;
        if (words.ended) {
            words.after.push_back(w);
            continue;
        }
        if (valueNext) {
            Word value{w};
            value.valueWord = true;
            words.before.push_back(value);
            valueNext = false;
            continue;
        }
        if (w == "--") {
            words.ended = true;
            continue;
        }
        Word word = classify(w, slashes);
        if (word.row != nullptr && word.row->letterForm == Letter::next && word.typed[1] != '-' &&
            w.size() > 2) {
            // A joined -nNote: the option, then its note as the next word.
            word.typed = w.substr(0, 2);
            Word note{w.substr(2)};
            note.valueWord = true;
            words.before.push_back(word);
            words.before.push_back(note);
            continue;
        }
        valueNext = word.valueNext;
        words.before.push_back(word);
    }
    return words;
}

// The mode the words choose, or a reason why they choose none.
Mode modeOf(const Words& words, std::string* wrong) {
    const OptionRow* chosen = nullptr;
    for (const Word& w : words.before) {
        if (w.valueWord || w.row == nullptr || !w.row->selects) continue;
        if (chosen != nullptr && chosen->mode != w.row->mode) {
            *wrong = std::string("--") + chosen->longName + " and --" + w.row->longName +
                     " do not go together";
        }
        if (chosen == nullptr) chosen = w.row;
    }
    return chosen != nullptr ? chosen->mode : Mode::run;
}

// Why an option does not go with the mode, from the table.
std::string notInMode(const Word& w, Mode mode) {
    if (w.row->modes & kRun) return "option '" + w.name() + "' does not go with " + modeName(mode);
    std::string where;
    for (Mode m : {Mode::report, Mode::history, Mode::text}) {
        if ((w.row->modes & (1u << static_cast<int>(m))) == 0) continue;
        where += where.empty() ? "" : " or ";
        where += modeName(m);
    }
    return "option '" + w.name() + "' goes with " + where;
}

// The slots of a run or a report: every word before "--" in its slot, then the arguments after
// it; the slot rules of the options in order, the first PRINT or error deciding.
void fillSlots(Options& options, const Words& words) {
    std::vector<std::string>& list = options.list;
    const int before = static_cast<int>(words.before.size());
    options.argumentsBeforeEnd = before;
    options.argumentCount = before + static_cast<int>(words.after.size());
    if (options.argumentCount >= static_cast<int>(list.size()))
        list.resize(static_cast<size_t>(options.argumentCount) + 1);
    for (int k = 1; k <= before; ++k) list[k] = words.before[k - 1].typed;
    for (int k = before + 1; k <= options.argumentCount; ++k) list[k] = words.after[k - before - 1];
    options.typed = list;
    for (int k = 1; k <= options.argumentCount; ++k) dos::upperAscii(list[k]);

    // The screen's limits: every argument counted and measured before any option acts.
    auto problem = [&](ArgumentProblem p, const std::string& argument) {
        options.problem = p;
        options.problemArgument = argument;
    };
    if (options.mode == Mode::run) {
        if (before > kArgumentSlots)
            return problem(ArgumentProblem::tooManyArguments, words.before[kArgumentSlots].typed);
        for (const Word& w : words.before)
            if (dos::characterCount(w.measuredText()) > kMaxArgumentLength)
                return problem(ArgumentProblem::argumentTooLong, w.typed);
    }

    for (int k = 1; k <= before; ++k) {
        const Word& w = words.before[k - 1];
        if (w.valueWord) continue;
        if (w.print) {
            options.envelopeAsked = true;
            return;
        }
        if (w.row == nullptr) continue;  // a file pattern keeps its slot
        // The value of an option that takes the next argument, as typed.
        const bool nextValue = w.valueNext && k < before && words.before[k].valueWord;
        const std::string& value = nextValue ? words.before[k].typed : w.value;
        switch (w.row->rule) {
            case Rule::output:
                if (value.empty()) return problem(ArgumentProblem::noStatsFileName, w.typed);
                options.statsFileName = value;
                // -o=NAME creates "=NAME", as the glued form has it; say what was meant.
                if (w.typed[1] != '-' && value[0] == '=' && value.size() > 1)
                    options.hints.push_back(w.typed + " names the log '" + value +
                                            "'; did you mean " + w.typed.substr(0, 2) +
                                            value.substr(1) + "?");
                break;
            case Rule::note:
                if (value.empty()) return problem(ArgumentProblem::noNote, w.typed);
                options.noteString = std::string(dos::firstCharacters(value, kNoteCells));
                break;
            default:
                break;
        }
        list[k].clear();
        options.typed[k].clear();
        if (nextValue) list[k + 1].clear(), options.typed[k + 1].clear();
    }
}

}  // namespace

Options getArguments(int count, char** arguments) {
    Options options;
    for (int k = 1; k <= count; ++k)
        if (arguments[k] != nullptr && arguments[k][0] != '\0') ++options.givenArguments;

    Words words = readWords(count, arguments, true);
    std::string wrong;
    options.mode = modeOf(words, &wrong);
    // A LOG may be named /x or -: read again without the "/" forms, where a LOG stands.
    if (options.mode == Mode::history) words = readWords(count, arguments, false);

    // The first argument that asks for the help or the version, or that is no option, decides.
    for (const Word& w : words.before) {
        if (w.valueWord) continue;
        const bool logNamedDash = options.mode == Mode::history && w.typed == "-";
        if (w.unknown && !logNamedDash) {
            options.usageError = w.usage;
            return options;
        }
        if (w.row != nullptr && w.row->rule == Rule::help) {
            options.helpAsked = true;
            return options;
        }
        if (w.row != nullptr && w.row->rule == Rule::version) {
            options.versionAsked = true;
            return options;
        }
    }
    if (!wrong.empty()) {
        options.usageError = wrong;
        return options;
    }

    // Each option in its modes, with its value.
    const int before = static_cast<int>(words.before.size());
    for (int k = 0; k < before; ++k) {
        const Word& w = words.before[k];
        if (w.valueWord || w.row == nullptr) continue;
        if ((w.row->modes & (1u << static_cast<int>(options.mode))) == 0) {
            options.usageError = notInMode(w, options.mode);
            return options;
        }
        const bool nextValue = w.valueNext && k + 1 < before && words.before[k + 1].valueWord;
        const std::string& value = nextValue ? words.before[k + 1].typed : w.value;
        if (w.row->apply == nullptr) continue;
        options.usageError = w.row->apply(options, value, nextValue || w.hasValue);
        if (!options.usageError.empty()) return options;
    }

    // An option that acts only beside another is refused without it, not left silently unused.
    if (options.mode == Mode::run && options.goal > 0 && !options.watch) {
        options.usageError = "option '--goal' goes with --watch or --history";
        return options;
    }
    if (options.crlf && options.format != OutputFormat::csv) {
        options.usageError = "option '--crlf' goes with --csv";
        return options;
    }

    if (options.mode != Mode::history) {
        fillSlots(options, words);
        return options;
    }
    // The history: the one argument that is no option is the LOG, before or after "--history".
    std::vector<std::string> logs;
    for (const Word& w : words.before)
        if (!w.valueWord && w.row == nullptr) logs.push_back(w.typed);
    logs.insert(logs.end(), words.after.begin(), words.after.end());
    for (const std::string& log : logs) {
        if (!options.log.empty()) {
            options.usageError = "more than one LOG";
            return options;
        }
        options.log = log;
    }
    if (options.log.empty())
        options.usageError = "--history needs the statistics log to read (LOG)";
    else if (options.runs && options.days)
        options.usageError = "--runs and --days do not go together";
    else if (options.format == OutputFormat::json && (options.runs || options.days))
        options.usageError = "--json holds both the runs and the days";
    return options;
}

void refuseArguments(const Options& options) {
    const std::string& argument = options.problemArgument;
    switch (options.problem) {
        case ArgumentProblem::none:
            return;
        case ArgumentProblem::tooManyArguments:
            // Also on a terminal, below the kept screen: the way past the limit.
            dos::reportNotice(
                "more than " + std::to_string(kArgumentSlots) + " arguments before '--' (" +
                std::to_string(options.argumentsBeforeEnd) + ", the first too many '" + argument +
                "'); after '--' there is no limit");
            errorScreen(
                "Error: The shell has expanded a wildcard into more names than WORDMILL takes.",
                "Quote it so that WORDMILL searches itself, for example: wordmill \"*.c\"");
        case ArgumentProblem::argumentTooLong: {
            dos::reportNotice("argument longer than " + std::to_string(kMaxArgumentLength) +
                              " characters before '--': '" + argument +
                              "'; after '--' there is no limit");
            const std::string line2 =
                "line that is longer than " + std::to_string(kMaxArgumentLength) + " characters.";
            errorScreen("Error: There is a string of characters on the DOS command", line2.c_str());
        }
        case ArgumentProblem::noStatsFileName:
            dos::reportScreenMessage(
                "no file name given with -o (the form is -oFILE or --output=FILE)");
            errorScreen("Error in -O parameter, there is no filename following the -o or /o.",
                        "The correct form is: -oMyfile.doc");
        case ArgumentProblem::noNote:
            dos::reportScreenMessage("no note given with -n (the form is -n \"NOTE\")");
            errorScreen("Error: Missing quotes or no note given following -n or /n",
                        "The correct form is: -n\"Here is my note\"");
    }
}

bool namesNullDevice(const std::string& name) {
    size_t start = name.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    if (start == 0 && name.size() >= 2 && name[1] == ':') start = 2;  // a drive, C:NUL
    const std::string_view base = std::string_view(name).substr(start);
    const std::string_view stem = base.substr(0, base.find('.'));
    return dos::equalsUpperAscii(stem, "NUL") || dos::equalsUpperAscii(stem, "NULL");
}
