#include "cmdline/cmdline.h"

#include <cstddef>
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

constexpr int kMaxArgLength = 64;  // characters a slot holds

const char* const kTryHelp = "Try 'wordmill --help' for more information.";

// What an argument before "--" is.
enum class Form {
    Pattern,       // a file pattern
    Print,         // PRINT: the envelope printout
    Output,        // -oFILE: the statistics log
    Delimited,     // -d: the comma-separated record
    Note,          // -n NOTE
    NoConfirm,     // -s: an existing log is added to without the question
    Exclude,       // --exclude PATTERN: names and paths the walk leaves out
    NoIgnore,      // --no-ignore: what git ignores is walked too
    Unicode,       // -u: the files read as UTF-8
    Help,          // -h, --help
    Version,       // --version
    EndOfOptions,  // --
    Unknown,       // starts with "-" and is no option
};

// The options that have a letter form (-X, /X, either case) and a long form (--name). A letter
// option is the whole rest of its argument: -oFILE carries its value, the others ignore theirs,
// and -n takes the next argument. A long option with a value takes it after "=" or as the next
// argument.
struct OptionForm {
    Form form;
    char letter;           // upper case
    const char* longName;  // after "--"
    bool takesValue;
};
constexpr OptionForm kOptionForms[] = {
    {Form::Output, 'O', "output", true},
    {Form::Delimited, 'D', "delimited", false},
    {Form::Note, 'N', "note", true},
    {Form::NoConfirm, 'S', "no-confirm", false},
    {Form::Exclude, '\0', "exclude", true},  // no letter form
    {Form::NoIgnore, '\0', "no-ignore", false},
    {Form::Unicode, 'U', "unicode", false},
};

// The options of the other modes: a run refuses them, saying where they belong.
struct ModeOption {
    const char* longName;
    const char* belongs;
};
constexpr ModeOption kModeOptions[] = {
    {"report", "must be the first argument"},
    {"csv", "goes with --report or --history"},
    {"json", "goes with --report or --history"},
    {"summary", "goes with --report"},
    {"columns", "goes with --report"},
    {"runs", "goes with --history"},
    {"days", "goes with --history"},
    {"goal", "goes with --history"},
};

// A "/" counts as an option's mark only as the first character of an argument with no other
// "/" in it: anywhere else, on Linux, it separates directories.
bool slashOption(std::string_view s) {
    return !s.empty() && s[0] == '/' && s.find('/', 1) == std::string_view::npos;
}

// One argument before "--", as it is read.
struct Word {
    explicit Word(std::string text) : typed(std::move(text)) {}
    std::string typed;  // as the shell gave it
    Form form = Form::Pattern;
    std::string value;         // the value carried in the argument (-oFILE, --note=NOTE)
    bool valueNext = false;    // the value is the next argument (-n, --note, --output)
    bool valueWord = false;    // this argument is the value of the one before it
    std::string usageMessage;  // with Unknown: what is wrong
    // What the 64-character limit measures, when not `typed`: a long option with "=" as its short
    // form would be typed (--output=F as -oF, --note=N as the word N), so that both take the
    // same values. A value given as the next argument is measured as typed, as -n's is.
    std::string measured;
    const std::string& measuredText() const { return measured.empty() ? typed : measured; }
};

// How the short form of an option carries a value: -o glued, the others as the next argument.
std::string shortForm(Form form, const std::string& value) {
    return form == Form::Output ? "-o" + value : value;
}

const OptionForm* letterForm(char c) {
    for (const OptionForm& o : kOptionForms)
        if (o.letter == dos::upperAscii(c)) return &o;
    return nullptr;
}

Word classify(const std::string& w) {
    Word word{w};
    if (w == "--") {
        word.form = Form::EndOfOptions;
    } else if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
        const size_t eq = w.find('=');
        const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        word.form = Form::Unknown;
        word.usageMessage = "unknown option '" + w + "'";
        for (const ModeOption& m : kModeOptions)
            if (name == m.longName) word.usageMessage = "option '--" + name + "' " + m.belongs;
        if (eq == std::string::npos && (name == "help" || name == "version")) {
            word.form = name == "help" ? Form::Help : Form::Version;
        }
        for (const OptionForm& o : kOptionForms) {
            if (name != o.longName) continue;
            if (eq != std::string::npos && !o.takesValue) {
                word.usageMessage = "option '--" + name + "' takes no value";
                break;
            }
            word.form = o.form;
            if (eq != std::string::npos) {
                word.value = w.substr(eq + 1);
                word.measured = shortForm(o.form, word.value);
            } else {
                word.valueNext = o.takesValue;
            }
        }
    } else if (w.size() == 2 && w[0] == '-' && dos::upperAscii(w[1]) == 'H') {
        word.form = Form::Help;
    } else if (w[0] == '-' || slashOption(w)) {
        const OptionForm* o = w.size() >= 2 ? letterForm(w[1]) : nullptr;
        if (o != nullptr) {
            word.form = o->form;
            if (o->form == Form::Output) word.value = w.substr(2);
            if (o->form == Form::Note) word.valueNext = true;
        } else if (w[0] == '-') {
            word.form = Form::Unknown;
            word.usageMessage = "unknown option '" + w + "'";
        }
    } else if (dos::equalsUpperAscii(w, "PRINT")) {
        word.form = Form::Print;
    }
    return word;
}

// The words before "--" as the slot rules take them. The shell hands the words over split and
// unquoted, so -n"My note" arrives as the one word -nMy note: such a word becomes the option and,
// as the next word, the note as typed. The word after an option that takes the next argument is
// its value and is never read as an option itself. An empty word ("") is dropped, since an empty
// pair of quotes makes no argument. Stops at a lone "--" that is no value; *next is then the
// index of the word after it.
std::vector<Word> readWords(int count, char** arguments, int* next) {
    std::vector<Word> words;
    bool valueNext = false;
    *next = count + 1;
    for (int k = 1; k <= count; ++k) {
        const std::string w = arguments[k] != nullptr ? arguments[k] : "";
        if (w.empty()) continue;
        if (valueNext) {
            Word value{w};
            value.valueWord = true;
            words.push_back(value);
            valueNext = false;
            continue;
        }
        Word word = classify(w);
        if (word.form == Form::EndOfOptions) {
            *next = k + 1;
            break;
        }
        if (word.form == Form::Note && word.typed[1] != '-' && w.size() > 2) {
            // A joined -nNote: the option, then its note as the next word.
            word.typed = w.substr(0, 2);
            Word note{w.substr(2)};
            note.valueWord = true;
            words.push_back(word);
            words.push_back(note);
            continue;
        }
        valueNext = word.valueNext;
        words.push_back(word);
    }
    return words;
}

[[noreturn]] void tooManyArguments(const std::vector<Word>& words) {
    dos::reportScreenMessage("more than " + std::to_string(kSlots) + " arguments before '--' (" +
                             std::to_string(words.size()) + ", the first too many '" +
                             words[kSlots].typed + "'); after '--' there is no limit");
    errorScreen("Error: The shell has expanded a wildcard into more names than WORDMILL takes.",
                "Quote it so that WORDMILL searches itself, for example: wordmill \"*.c\"");
}

[[noreturn]] void argumentTooLong(const std::string& argument) {
    dos::reportScreenMessage("argument longer than " + std::to_string(kMaxArgLength) +
                             " characters before '--': '" + argument +
                             "'; after '--' there is no limit");
    const std::string line2 =
        "line that is longer than " + std::to_string(kMaxArgLength) + " characters.";
    errorScreen("Error: There is a string of characters on the DOS command", line2.c_str());
}

[[noreturn]] void missingStatsFileName() {
    dos::reportScreenMessage("no file name given with -o (the form is -oFILE or --output=FILE)");
    errorScreen("Error in -O parameter, there is no filename following the -o or /o.",
                "The correct form is: -oMyfile.doc");
}

[[noreturn]] void missingNote() {
    dos::reportScreenMessage("no note given with -n (the form is -n \"NOTE\")");
    errorScreen("Error: Missing quotes or no note given following -n or /n",
                "The correct form is: -n\"Here is my note\"");
}

}  // namespace

Options getArguments(int count, char** arguments) {
    Options options;
    std::vector<std::string>& list = options.list;

    int next = 0;
    const std::vector<Word> words = readWords(count, arguments, &next);
    for (const Word& w : words) {
        if (!w.valueWord && w.form == Form::Unknown) {
            // main refuses it before the screen starts (checkCommandLine); so does a caller here.
            dos::reportFailure(w.usageMessage + "\n" + kTryHelp);
            dos::exit(2);
        }
    }
    if (words.size() > static_cast<size_t>(kSlots)) tooManyArguments(words);
    const int optionSlots = static_cast<int>(words.size());

    // Every argument is measured before any option acts.
    for (int k = 1; k <= optionSlots; ++k) {
        const Word& w = words[k - 1];
        if (dos::characterCount(w.measuredText()) > kMaxArgLength) argumentTooLong(w.typed);
        list[k] = words[k - 1].typed;
        dos::upperAscii(list[k]);
    }

    // After "--": every word a file pattern, upper-cased like the others.
    options.argumentCount = optionSlots;
    for (int k = next; k <= count; ++k) {
        if (arguments[k] == nullptr || arguments[k][0] == '\0') continue;
        const int slot = ++options.argumentCount;
        if (slot >= static_cast<int>(list.size())) list.resize(slot + 1);
        list[slot] = arguments[k];
        dos::upperAscii(list[slot]);
    }

    for (int k = 1; k <= optionSlots; ++k) {
        const Word& w = words[k - 1];
        if (w.valueWord) continue;
        // The value of an option that takes the next argument, as typed.
        const std::string* nextValue =
            w.valueNext && k < optionSlots && words[k].valueWord ? &words[k].typed : nullptr;
        const std::string& value = nextValue != nullptr ? *nextValue : w.value;
        switch (w.form) {
            case Form::Print:
                options.envelopeAsked = true;
                return options;
            case Form::Output:
                options.statsFileName = value;
                if (options.statsFileName.empty()) missingStatsFileName();
                break;
            case Form::Delimited:
                options.delimitedOutput = 1;
                break;
            case Form::Note:
                if (value.empty()) missingNote();
                options.noteString = std::string(dos::firstCharacters(value, kNoteCells));
                break;
            case Form::NoConfirm:
                options.suppressWarning = 1;
                break;
            case Form::Exclude:
                if (value.empty()) {
                    dos::reportFailure(std::string("option '--exclude' needs a pattern\n") +
                                       kTryHelp);
                    dos::exit(2);
                }
                options.exclude.push_back(value);
                break;
            case Form::NoIgnore:
                options.noIgnore = true;
                break;
            case Form::Unicode:
                options.unicodeCounts = 1;
                break;
            default:
                continue;  // a file pattern keeps its slot
        }
        list[k].clear();
        if (nextValue != nullptr) list[k + 1].clear();
    }
    return options;
}

bool namesNullDevice(const std::string& name) {
    size_t start = name.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    if (start == 0 && name.size() >= 2 && name[1] == ':') start = 2;  // a drive, C:NUL
    const std::string_view base = std::string_view(name).substr(start);
    const std::string_view stem = base.substr(0, base.find('.'));
    return dos::equalsUpperAscii(stem, "NUL") || dos::equalsUpperAscii(stem, "NULL");
}

LineCheck checkCommandLine(int argc, char** argv) {
    int next = 0;
    const std::vector<Word> words = readWords(argc - 1, argv, &next);
    for (const Word& w : words) {
        if (w.valueWord) continue;
        switch (w.form) {
            case Form::Help:
                return {LineMode::Help, ""};
            case Form::Version:
                return {LineMode::Version, ""};
            case Form::Unknown:
                // A control character of the argument is written as '?', as in every message.
                return {
                    LineMode::Usage,
                    "wordmill: " + dos::questionMarked(w.usageMessage, dos::Replaced::controls) +
                        "\n" + kTryHelp + "\n"};
            default:
                break;
        }
    }
    return {};
}
