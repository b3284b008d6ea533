/*
 * Draws a watch's live rows straight to the console by placing the cursor and switching the
 * background between blue and a highlight. Both entry points write at fixed rows, whatever was
 * drawn there before, and leave the background blue for the next writer.
 */
#include "run/watch_screen.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/text/celltext.h"
#include "run/run.h"

namespace {

// The box spans columns 2 to 79, so that nothing is written in the bottom right cell (which
// would scroll the screen).
constexpr int kLeft = 2;
constexpr int kWidth = 78;

// Takes a string, not a char, because a box-drawing character is several bytes in UTF-8 yet fills
// one cell; n of zero or less gives an empty string.
std::string repeated(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A border row with text centred in it (text empty: the plain border).
void borderRow(int y, const char* left, const char* right, const std::string& text, int ground) {
    // The 2 is the space on either side of the text. A 31-cell text takes 33 of the 76 cells
    // between the corners, leaving 21 before and 22 after: the odd cell goes right.
    const int cells = text.empty() ? 0 : dos::cellWidth(text) + 2;
    const int before = (kWidth - 2 - cells) / 2;
    const int after = kWidth - 2 - cells - before;
    dos::gotoxy(kLeft, y);
    dos::textbackground(dos::BLUE);
    dos::cprintf("%s%s", left, repeated("─", before).c_str());
    if (!text.empty()) {
        dos::textbackground(ground);
        dos::cprintf(" %s ", text.c_str());
        dos::textbackground(dos::BLUE);
    }
    dos::cprintf("%s%s", repeated("─", after).c_str(), right);
}

// The plus flag shows the sign of gains too: 120 gives "+120" and 0 gives "+0".
std::string signedWords(int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+" PRId64, n);
    return buf;
}

}  // namespace

void showWatchRows(const WatchFigures& f) {
    borderRow(23, "┌", "┐", "Watching for changes - Esc ends", dos::CYAN);
    // Labels on blue, figures on green, as the panel shows its values.
    struct Part {
        std::string label, value;
    };
    Part parts[3];
    int n = 0;
    parts[n++] = {"Since the watch began: ", signedWords(f.sinceStart)};
    if (f.today) parts[n++] = {"Today: ", signedWords(*f.today)};
    if (f.goalLeft)
        parts[n++] = {"Goal: ", *f.goalLeft > 0 ? std::to_string(*f.goalLeft) + " to go"
                                                : std::string("reached")};
    // Byte lengths serve as cell widths here because labels and figures are plain ASCII; the 3 is
    // the gap before every part but the first. "+120" alone makes 23 + 4 = 27 cells, so 24 blanks
    // go before and 25 after.
    int cells = 0;
    for (int i = 0; i < n; ++i)
        cells += int(parts[i].label.size() + parts[i].value.size()) + (i > 0 ? 3 : 0);
    const int before = (kWidth - 2 - cells) / 2;
    dos::gotoxy(kLeft, 24);
    dos::textbackground(dos::BLUE);
    // Clamped at zero, since a negative count would turn into a huge unsigned length.
    dos::cprintf("│%s", std::string(before > 0 ? before : 0, ' ').c_str());
    for (int i = 0; i < n; ++i) {
        dos::cprintf("%s%s", i > 0 ? "   " : "", parts[i].label.c_str());
        dos::textbackground(dos::GREEN);
        dos::cprintf("%s", parts[i].value.c_str());
        dos::textbackground(dos::BLUE);
    }
    const int after = kWidth - 2 - cells - (before > 0 ? before : 0);
    dos::cprintf("%s│", std::string(after > 0 ? after : 0, ' ').c_str());
    borderRow(25, "└", "┘",
              f.polling.empty() ? std::string() : "Checked every second (" + f.polling + ")",
              dos::RED);
    dos::textbackground(dos::BLUE);
}

void showWatchedFile(const std::string& name) {
    static const char* const kBlank =
        "│                                                                              │";
    dos::textbackground(dos::BLUE);
    dos::gotoxy(1, 6);
    // The whole row is redrawn first so that a shorter name leaves nothing of a longer one behind;
    // an empty name just clears it.
    dos::cprintf("%s", kBlank);
    if (name.empty()) return;
    // With the brackets and their spaces, 74 cells become 78, which start at column 2 and end at
    // 79, inside the borders.
    const std::string shown = dos::middleCut(name, 74);
    dos::textbackground(dos::GREEN);
    dos::gotoxy((80 - (dos::cellWidth(shown) + 4)) / 2 + 1, 6);
    dos::cprintf("[ %s ]", shown.c_str());
    dos::textbackground(dos::BLUE);
}
