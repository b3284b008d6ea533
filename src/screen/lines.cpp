#include "screen/lines.h"

#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/process/process.h"
#include "platform/text/celltext.h"
#include "screen/panel.h"
#include "screen/publisher.h"

int row = 1;
int col = 1;

void ln() {
    dos::gotoxy(col, row);
    ++row;
}

int centredColumn(int cells) {
    return (80 - cells) / 2 + 1;
}

void printc(const char* text) {
    // A column below 1 (a text wider than 81 cells) is ignored by the console, so such a text is
    // written from wherever the cursor stands.
    col = centredColumn(dos::cellWidth(text));
    ln();
    dos::cprintf("%s", text);
}

void exiter(int status) {
    dos::gotoxy(1, dos::wherey() + 2);
    dos::exit(status);
}

void errorScreen(const char* line1, const char* line2) {
    row = 7;
    col = 1;
    ln();
    dos::cprintf("%s", line1);
    ln();
    ln();
    dos::cprintf("%s", line2);
    ln();
    ln();
    dos::cprintf("%s", "Please correct and try again.");
    exiter(-1);
}

namespace {

// A row of the notice box: │, the text centred in 67 cells, │.
std::string boxRow(const char* text) {
    const int width = dos::cellWidth(text);
    const int left = (67 - width) / 2;
    std::string r = "│";
    r.append(left, ' ');
    r += text;
    r.append(67 - width - left, ' ');
    r += "│";
    return r;
}

std::string rule(const char* left, const char* right) {
    std::string r = left;
    for (int i = 0; i < 67; ++i) r += "─";
    return r + right;
}

}  // namespace

void giveShareWareMessage(int status) {
    // A terminal keeps the run's last totals above the notice once the program has ended.
    if (totalsOnScreen()) dos::keepScreen(kPanelLastRow);
    dos::textbackground(dos::BLUE);
    dos::clrscr();
    dos::textcolor(dos::WHITE);
    dos::textbackground(dos::RED);
    row = 8;
    const std::string town = std::string(kPublisherTown) + " " + kPublisherPostcode;
    const std::string rows[] = {
        rule("┌", "┐"),
        boxRow(""),
        "├──────────────────────────── SEND TO ──────────────────────────────┤",
        boxRow(kPublisher),
        boxRow(kPublisherStreet),
        boxRow(town.c_str()),
        rule("├", "┤"),
        boxRow("Full C source code of WORDMILL: $15.00 from the address above"),
        rule("├", "┤"),
        "│  At DOS Enter: \"WORDMILL PRINT\" to print a ShareWare Envelope     │",
        rule("└", "┘"),
    };
    for (const std::string& r : rows) printc(r.c_str());
    exiter(status);
}
