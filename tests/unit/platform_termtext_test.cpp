#include <gtest/gtest.h>

#include <string>

#include "platform/text/termtext.h"

namespace {

TEST(TermText, SafeTextAndCells) {
    using termtext::cells;
    using termtext::safe;
    struct Case {
        std::string in, shown;
        int cells;
    };
    const Case cases[] = {
        {"Chapter 3", "Chapter 3", 9},
        {"\x1b]0;pwned\a\x1b[2J", "?]0;pwned??[2J", 14},
        {"tab\there\x7f", "tab?here?", 9},
        {"C1 \xc2\x9b"
         "2J and raw \x9b",
         "C1 ?2J and raw ?", 16},
        {"bad \xff\xc3 end", "bad ?? end", 10},
        {"\xed\xa0\x80", "???", 3},  // an encoded surrogate is not a character
        {"\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0", "\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0", 6},
        {"e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9", 3},  // a combining accent takes no cell
        // Controls that reorder the rest of the line: right-to-left override, isolates.
        {"a\u202eb\u2067c\u2069", "a?b?c?", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe(c.in), c.shown) << c.in;
        EXPECT_EQ(cells(safe(c.in)), c.cells) << c.in;
    }
    // Cut by cells, never inside a character.
    const std::string cjk = "\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0 draft";
    EXPECT_EQ(termtext::shortened(cjk, 6, true), "\xe7\xac\xac\xe4\xba\x8c\xe2\x80\xa6");
    EXPECT_EQ(termtext::shortened(cjk, 5, false), "\xe7\xac\xac...");
    EXPECT_EQ(termtext::shortened(cjk, 11, true),
              "\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0 dra\xe2\x80\xa6");
    EXPECT_EQ(termtext::shortened(cjk, 12, true), cjk);
}

}  // namespace
