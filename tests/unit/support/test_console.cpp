#include "support/test_console.h"

#include <deque>
#include <memory>

#include "platform/console/cell_encoder.h"
#include "platform/console/console.h"
#include "platform/console/front_end.h"
#include "platform/text/celltext.h"

namespace dos::testing {

namespace {

using namespace dos::detail;

// Scripted keys; nothing is shown anywhere.
class TestFrontEnd : public FrontEnd {
  public:
    bool keyWaiting() override { return !keys.empty(); }
    int readKey() override {
        screens.push_back(screenDump());
        ++waits;
        typed = !keys.empty();
        if (!typed) return 13;
        const unsigned char k = static_cast<unsigned char>(keys.front());
        keys.pop_front();
        return k;
    }
    bool lastKeyTyped() const override { return typed; }

    std::deque<char> keys;             // script not read yet
    bool typed = true;                 // the last getch had a key of the script
    int waits = 0;                     // getch calls so far
    std::vector<std::string> screens;  // the screen at each getch
};

TestFrontEnd* gTest = nullptr;  // the test front end, while it is the one in use

// Comparing with frontEnd() keeps a stale gTest from being used after a switch made elsewhere;
// switching back starts with an empty script and zero waits.
TestFrontEnd& testFront() {
    if (gTest == nullptr || frontEnd() != gTest) useTestConsole();
    return *gTest;
}

// The model as any console call leaves it: a first call starts the console.
const CellModel& model() {
    (void)dos::wherex();
    return cellModel();
}

}  // namespace

void useTestConsole() {
    auto f = std::make_unique<TestFrontEnd>();
    // Taken before the move, which leaves f empty; gTest does not own the object.
    TestFrontEnd* t = f.get();
    useFrontEnd(std::move(f), true);
    gTest = t;
}

void useHeadlessConsole(int inFd, int outFd) {
    useFrontEnd(makeHeadlessFrontEnd(inFd, outFd), false);
    gTest = nullptr;
}

void pushKeys(const std::string& keys) {
    auto& t = testFront();
    t.keys.insert(t.keys.end(), keys.begin(), keys.end());
}

int keysLeft() {
    return int(testFront().keys.size());
}

int keyWaits() {
    return testFront().waits;
}

const std::vector<std::string>& waitScreens() {
    return testFront().screens;
}

Cell cellAt(int x, int y) {
    const CellModel& m = model();
    // Coordinates count from 1, so (1, 1) reads cells[0][0]; outside the screen the colours are
    // -1.
    if (x < 1 || x > kCols || y < 1 || y > kRows) return Cell{0, -1, -1};
    const detail::Cell& c = m.cells[y - 1][x - 1];
    return Cell{c.ch, c.fg, c.bg};
}

std::string rowText(int y) {
    const CellModel& m = model();
    std::string s;
    if (y < 1 || y > kRows) return s;
    char buf[4];
    for (const detail::Cell& c : m.cells[y - 1]) {
        if (c.ch == detail::kRightHalf) continue;
        s.append(buf, putUtf8(c.ch, buf));
        if (const char32_t* marks = m.marksOf(c))
            for (int k = 0; k < detail::kMaxMarks && marks[k] != 0; ++k)
                s.append(buf, putUtf8(marks[k], buf));
    }
    return s;
}

std::string screenDump() {
    std::string s(kDumpCapacity, '\0');
    s.resize(encodeCells(cellModel(), DumpStyle::Headless, s.data()));
    return s;
}

}  // namespace dos::testing
