#include "cmdline/cmdline.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/celltext.h"
#include "screen/lines.h"

std::vector<std::string> list(kSlots + 1);
std::string statsFileName;
std::string noteString;
int writeOutputFile = 1;
int delimitedOutput = 0;
int suppressWarning = 0;
int argumentCount = 0;

namespace {

constexpr int kMaxArgLength = 64;  // characters a slot holds

void upperCase(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// A "/" counts as an option's mark only as the first character of an argument with no other
// "/" in it: anywhere else, on Linux, it separates directories.
bool slashOption(const std::string& s) {
    return !s.empty() && s[0] == '/' && s.find('/', 1) == std::string::npos;
}

bool isNoteOption(const std::string& s) {
    return s.size() >= 2 && (s[0] == '-' || slashOption(s)) && (s[1] == 'n' || s[1] == 'N');
}

bool isEndOfOptions(const char* word) {
    return word != nullptr && std::string_view(word) == "--";
}

// The shell hands the words over split and unquoted, so -n"My note" arrives as the one word
// -nMy note. Bring the words to the form the slot rules expect: such a word becomes the option
// and, as the next word, the note as typed; the word after a bare -n is its note and is never
// split itself. An empty word ("") is dropped, since an empty pair of quotes makes no argument.
// Stops at a lone "--" that is not a note; *next is then the index of the word after it.
std::vector<std::string> splitNoteWords(int count, char** arguments, int* next) {
    std::vector<std::string> words;
    bool noteNext = false;
    *next = count + 1;
    for (int k = 1; k <= count; ++k) {
        if (!noteNext && isEndOfOptions(arguments[k])) {
            *next = k + 1;
            break;
        }
        std::string w = arguments[k] != nullptr ? arguments[k] : "";
        if (w.empty()) continue;
        if (noteNext) {
            words.push_back(w);
            noteNext = false;
        } else if (isNoteOption(w) && w.size() > 2) {
            words.push_back(w.substr(0, 2));
            words.push_back(w.substr(2));
        } else {
            noteNext = isNoteOption(w);
            words.push_back(w);
        }
    }
    return words;
}

// Position of the first "-X" in s, else 0 when s is "/X..." with no other "/"; npos otherwise.
size_t findOption(const std::string& s, char letter) {
    const size_t dash = s.find(std::string{'-', letter});
    if (dash != std::string::npos) return dash;
    return slashOption(s) && s.size() >= 2 && s[1] == letter ? 0 : std::string::npos;
}

[[noreturn]] void tooManyArguments() {
    errorScreen("Error: The shell has expanded a wildcard into more names than WORDMILL takes.",
                "Quote it so that WORDMILL searches itself, for example: wordmill \"*.c\"");
}

[[noreturn]] void argumentTooLong() {
    const std::string line2 =
        "line that is longer than " + std::to_string(kMaxArgLength) + " characters.";
    errorScreen("Error: There is a string of characters on the DOS command", line2.c_str());
}

[[noreturn]] void missingStatsFileName() {
    errorScreen("Error in -O parameter, there is no filename following the -o or /o.",
                "The correct form is: -oMyfile.doc");
}

[[noreturn]] void missingNote() {
    errorScreen("Error: Missing quotes or no note given following -n or /n",
                "The correct form is: -n\"Here is my note\"");
}

}  // namespace

bool getArguments(int count, char** arguments) {
    statsFileName = "NULL";
    noteString.clear();
    writeOutputFile = 1;
    suppressWarning = 0;
    delimitedOutput = 0;
    list.assign(kSlots + 1, std::string());

    int next = 0;
    const std::vector<std::string> words = splitNoteWords(count, arguments, &next);
    if (words.size() > static_cast<size_t>(kSlots)) tooManyArguments();
    const int optionSlots = static_cast<int>(words.size());

    // Every argument is measured before any option acts.
    for (int k = 1; k <= optionSlots; ++k) {
        if (dos::cellWidth(words[k - 1].c_str()) > kMaxArgLength) argumentTooLong();
        list[k] = words[k - 1];
    }

    // After "--": every word a file specification, upper-cased like the others.
    argumentCount = optionSlots;
    for (int k = next; k <= count; ++k) {
        if (arguments[k] == nullptr || arguments[k][0] == '\0') continue;
        ++argumentCount;
        if (argumentCount >= static_cast<int>(list.size())) list.resize(argumentCount + 1);
        list[argumentCount] = arguments[k];
        upperCase(list[argumentCount]);
    }

    for (int k = 1; k <= optionSlots; ++k) {
        std::string& slot = list[k];
        upperCase(slot);

        if (slot.find("PRINT") != std::string::npos) return true;

        if (const size_t at = findOption(slot, 'O'); at != std::string::npos) {
            statsFileName = slot.substr(at + 2);
            slot.clear();
            if (statsFileName.empty()) missingStatsFileName();
        }

        if (findOption(slot, 'D') != std::string::npos) {
            delimitedOutput = 1;
            slot.clear();
        }

        if (findOption(slot, 'N') != std::string::npos) {
            // The next slot has not been upper-cased yet: the note keeps its case as typed.
            const std::string note = k < optionSlots
                                         ? std::string(dos::firstCells(list[k + 1], kNoteCells))
                                         : std::string();
            if (note.empty() || slot.size() > 2) missingNote();
            noteString = note;
            slot.clear();
            list[k + 1].clear();
        }

        if (findOption(slot, 'S') != std::string::npos) {
            suppressWarning = 1;
            slot.clear();
        }
    }
    return false;
}
