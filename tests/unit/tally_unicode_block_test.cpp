// Every chunked -u kernel the machine can run against the plain rules over code points, on
// random UTF-8, broken UTF-8 and random bytes cut into random blocks: counts, end state, Ctrl-Z
// and the polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/unicode_reference.h"
#include "tally/block.h"
#include "tally/kernels.h"
#include "tally/unicode.h"

namespace {

using uniref::byBlocks;
using uniref::Outcome;
using uniref::reference;

Outcome start(std::mt19937& gen) {
    Outcome o;
    const int thousand[] = {0, 999, 998, 500};
    o.u.thousand = o.k.thousand = thousand[gen() % 4];
    o.u.chars = o.k.chars = 5000 + o.u.thousand;
    o.u.inWord = gen() % 2;
    o.u.pending = !o.u.inWord && gen() % 2;
    o.u.digit = !o.u.inWord && !o.u.pending && gen() % 2;
    return o;
}

// Pieces that make each rule's cases frequent: letters, marks, apostrophes and hyphens between
// and not between them, letters that are words by themselves, digits, newlines and CRs, and
// sequences cut short or broken by a CR.
const std::vector<std::vector<std::string>> kAlphabets = {
    {"a", "b", "'", "’", "-", "‐", "\u0301", " ", "é", "\n"},
    {"\x80", "\xc3", "\xe2", "\x82", "\xac", "\xf0", "\x9f", "\x98", "\xed", "\xa0", "\xf4", "\x90",
     "a", "\r", "\n", "\xff", "\xc0"},
    {"日", "本", "ー", "ก", "\u0E31", "a", "\n", "\r\n", "’", "٣"},
    {"x", "7", "٣", " ", "😀", "\u200d", "\ufe0f", "\r", "\n", "\n\n", "-", "é"},
    {"/", "*", "(", ":", "=", "é", "\r", "a", "'", "\t"},
    {"a", "b", "c", "d", " ", " ", "’", "“", "”", "‐", "—", "…", "'", "-", "\n", "\xe2\x80"},
    // Western European text: Latin-1 letters and signs, curly quotes, now and then a byte cut off.
    {"é", "ß", "à", "a", "b", " ", " ", "’", "“", "\n", "'", "-", "«", "×", "ª", "\xc3", "7"},
    // Pages looked up in different ways: full-width and half-width forms, Greek, Cyrillic,
    // Hangul, kana with its marks, an ideograph beside symbols of other classes.
    {"，", "Ａ", "０", "ｶ", "α", "я", "가", "々", "\u3099", "\u4dc0", "\u4e00", "a", " ", "\n", "’",
     "\u0800", "\xed\x9f\xbf", "\xf4\x8f\xbf\xbf", "\xe0\xa0"},
};

std::string randomText(std::mt19937& gen, const std::vector<std::string>& alphabet, size_t size) {
    std::string s;
    while (s.size() < size) s += alphabet[gen() % alphabet.size()];
    return s;
}

// Runs of a few to a few hundred bytes, each from one alphabet in turn, so that a kernel meets
// chunks of one kind of text after chunks of another.
std::string runsOfAlphabets(std::mt19937& gen, size_t size) {
    std::string s;
    while (s.size() < size) {
        const std::string run = randomText(gen, kAlphabets[gen() % kAlphabets.size()],
                                           1 + gen() % (gen() % 4 == 0 ? 400 : 40));
        s += run;
    }
    return s;
}

std::string repeatText(const std::string& piece, size_t times) {
    std::string s;
    for (size_t k = 0; k < times; ++k) s += piece;
    return s;
}

std::string randomBytes(std::mt19937& gen, size_t size) {
    std::string s(size, ' ');
    for (char& c : s) {
        c = static_cast<char>(gen() % 256);
        if (c == 26 && gen() % 8 != 0) c = 'q';  // a Ctrl-Z now and then
    }
    return s;
}

class UnicodeBlockTest : public ::testing::TestWithParam<tally::KernelInfo> {
  protected:
    void SetUp() override {
        if (!GetParam().supported)
            GTEST_SKIP() << "the " << GetParam().name << " kernel: this CPU cannot run it";
    }
    void check(const Outcome& from, const std::string& text, const std::vector<size_t>& sizes) {
        const Outcome want = reference(from, text);
        const Outcome got = byBlocks(GetParam().unicode, from, text, sizes);
        if (!(got == want)) {
            std::string cuts;
            for (size_t n : sizes) cuts += std::to_string(n) + " ";
            ADD_FAILURE() << "text of " << text.size() << " bytes, blocks " << cuts << "\nwant "
                          << want.describe() << "\ngot  " << got.describe();
            ++failures_;
        }
    }
    int failures_ = 0;
};

TEST_P(UnicodeBlockTest, AgreesWithThePlainRulesOnRandomText) {
    std::mt19937 gen(21);
    for (int round = 0; round < 1500 && failures_ < 3; ++round) {
        const size_t size = 1 + gen() % (round % 10 == 0 ? 20000 : 700);
        const size_t kind = round % (kAlphabets.size() + 2);
        const std::string text = kind < kAlphabets.size() ? randomText(gen, kAlphabets[kind], size)
                                 : kind == kAlphabets.size() ? randomBytes(gen, size)
                                                             : runsOfAlphabets(gen, size);
        std::vector<size_t> sizes;
        for (size_t total = 0; total < size && sizes.size() < 8;) {
            sizes.push_back(1 + gen() % (gen() % 2 ? 8 : 300));
            total += sizes.back();
        }
        check(start(gen), text, sizes);
    }
}

TEST_P(UnicodeBlockTest, AgreesOnLongTextAndEveryCutOfASequence) {
    std::mt19937 gen(5);
    // Past one block, and through many multiples of 1000.
    check(start(gen), randomText(gen, kAlphabets[0], 600000), {});
    check(start(gen), randomText(gen, kAlphabets[2], 300000), {100000, 77});
    // A block that starts in a run of first bytes, each cutting the one before short: the plain
    // rules take the whole of a chunk.
    check(Outcome{},
          "\xe2\x80\x9c"
          "au" +
              std::string(67, '\xde') + "e#tu\n" + std::string(80, '\xde'),
          {6, 70, 198});
    // The same where the plain rules, ending the sequence left open, reach a multiple of 1000 and
    // a newline: the chunk's count goes on after them, without their newlines' polls again.
    for (const int thousand : {968, 980}) {
        Outcome from;
        from.u.thousand = from.k.thousand = thousand;
        check(from, std::string(32, '\xcb') + "\n\xb8\xb8\n" + std::string(70, '\xcb') + "c", {12});
        check(from, std::string(32, '\xcb') + "\n\n" + std::string(70, '\xc3') + "c", {12});
    }
    // A sequence at each place around a chunk's end, in one block and cut at each of its bytes;
    // also first bytes that the next byte cuts short (E3 E3 'S' is no sequence of three).
    for (const char* piece : {"é", "日", "😀", "\xe2\x82", "e\u0301", "\xe3\xe3S", "\xc3\xe3\x81"}) {
        for (size_t at = 56; at < 72; ++at) {
            const std::string text =
                std::string(at, 'a') + piece + "'b" + piece + std::string(200, 'c');
            check(Outcome{}, text, {});
            for (size_t cut = at; cut <= at + std::strlen(piece); ++cut)
                check(Outcome{}, text, {cut});
        }
    }
}

// A character of each class, in each length of sequence, and sequences that are broken or need a
// range of their own, at every byte of a chunk and just past it, after a letter, a space and an
// apostrophe after a letter, before a letter, a space and a mark; in one block and with a block
// edge inside the sequence. The chunks around hold ASCII text, Latin-1 or ideographs, so that each
// of a kernel's paths meets the piece.
TEST_P(UnicodeBlockTest, EveryClassAtEveryByteOfAChunk) {
    const char* pieces[] = {
        "é",
        "×",
        "ß",
        "’",
        "‐",
        "“",
        "\u0301",
        "\u3099",
        "日",
        "ー",
        "。",
        "ｶ",
        "٣",
        "０",
        "가",
        "я",
        "\u0800",
        "\xed\x9f\xbf",
        "\xe0\xa0\x80",
        "😀",
        "\U0001d7d8",
        "\U00020001",
        "\xe2\x80",
        "\xc3",
        "\xf0\x9f",
        "\xed\xa0\x80",
        "\xc1\xbf",
        "\x80",
    };
    const char* before[] = {"a", " ", "a'"};
    const char* after[] = {"b", " ", "\u0301b"};
    const char* fillers[] = {"x y ", "é à ", "日本"};
    for (const char* filler : fillers) {
        const std::string run = repeatText(filler, 40);
        for (const char* piece : pieces) {
            for (size_t lane = 0; lane < 68 && failures_ < 3; ++lane) {
                for (int k = 0; k < 3; ++k) {
                    // The piece's first byte at byte lane of the second chunk, or near it where
                    // the filler's characters do not fit.
                    std::string text = run.substr(0, 64 + lane - std::strlen(before[k]));
                    while (text.size() > 0 && (text.back() & 0xc0) == 0x80) text.pop_back();
                    if (text.size() > 0 && static_cast<unsigned char>(text.back()) >= 0xc0)
                        text.pop_back();
                    text += std::string(before[k]) + piece + after[k] + run;
                    const size_t at = text.find(piece, text.size() - run.size() - 8);
                    check(Outcome{}, text, {});
                    check(Outcome{}, text, {at + 1});
                }
            }
        }
    }
}

// The state a chunk leaves (in a word, after an apostrophe or hyphen that followed one, after a
// digit, none) taken up by a chunk of each kind: ideographs alone, after a newline or a CR,
// Latin-1, curly quotes, marks; the edge at each byte near the chunk's end.
TEST_P(UnicodeBlockTest, StateAcrossAChunkEdge) {
    const char* ends[] = {"a", "a'", "a’", "a-", "é", "7", "٣", " ", "日", "a\u0301"};
    const char* nexts[] = {"日本語", "\n日本", "\r\r日本", "’日本", "\u0301日本", "é日本",
                           "'a",     "’s",     "\u0301a",  "，。",  "\r\n",       "b"};
    for (const char* end : ends) {
        for (const char* next : nexts) {
            for (size_t pad = 56; pad < 66 && failures_ < 3; ++pad) {
                const std::string text =
                    std::string(pad, ' ') + end + repeatText(next, 30) + repeatText("日本", 30);
                check(Outcome{}, text, {});
            }
        }
    }
}

// Characters and words counted by hand from the -u rules, on every kernel, with the piece at
// every place around a chunk's end (so that each kernel's chunks take it, whole or cut). Broken
// sequences are one character a byte; the joiners keep two letters in one word.
TEST_P(UnicodeBlockTest, CountsByHandAtEveryPlaceOfAChunk) {
    struct Case {
        const char* name;
        std::string piece;
        int64_t chars, words;
    } followedBySpaces[] = {
        {"an overlong form of three bytes", "\xe0\x80\x80", 3, 0},
        {"an overlong form of U+07FF", "\xe0\x9f\xbf", 3, 0},
        {"an overlong form of two bytes", "\xc1\xbf", 2, 0},
        {"an overlong form of four bytes", "\xf0\x8f\xbf\xbf", 4, 0},
        {"a surrogate", "\xed\xa0\x80", 3, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 4, 0},
        {"the overlong form between letters",
         "a\xe0\x80\x80"
         "b",
         5, 2},
        {"the smallest of three bytes, a letter",
         "a\xe0\xa0\x80"
         "b",
         3, 1},
        {"the non-breaking hyphen", "peut\u2011être", 9, 1},
        {"the hyphen", "peut\u2010être", 9, 1},
        {"an en dash is no joiner", "peut\u2013être", 9, 2},
        {"the non-breaking hyphen beside ideographs", "日本\u2011語", 4, 3},
    };
    // Only CRs after the piece: the file ends in its last character.
    const Case atTheEnd[] = {
        {"an Arabic-Indic digit", "\u0663", 1, 1},
        {"a full-width digit", "\uff11", 1, 1},
        {"a mathematical digit of four bytes", "\U0001d7d8", 1, 1},
        {"a Devanagari digit after a letter", "x\u0967", 2, 2},
        {"a superscript is no digit", "\u00b2", 1, 0},
        {"a letter", "\u00e9", 1, 1},
        {"the non-breaking hyphen after a word", "ab\u2011", 3, 1},
    };
    const auto counted = [](const Case& c, const std::string& text, int64_t chars) {
        Outcome got = byBlocks(GetParam().unicode, Outcome{}, text, {});
        const int64_t words = got.u.words + tally::endsInWord(got.u);
        EXPECT_EQ(got.u.chars, chars) << c.name << ", " << text.size() << " bytes";
        EXPECT_EQ(words, c.words) << c.name << ", " << text.size() << " bytes";
    };
    for (size_t at = 50; at < 70; ++at) {
        for (const Case& c : followedBySpaces) {
            const std::string text = std::string(at, ' ') + c.piece + std::string(100, ' ');
            counted(c, text, static_cast<int64_t>(at) + c.chars + 100);
        }
        for (const Case& c : atTheEnd) {
            // The piece ends where the chunk of 64 bytes ends, or near it.
            const size_t pad = at - c.piece.size();
            const std::string text = std::string(pad, ' ') + c.piece + std::string(70, '\r');
            counted(c, text, static_cast<int64_t>(pad) + c.chars);
        }
    }
}

// UTF-8 of code point cp (U+0800 to U+10FFFF).
std::string utf8Of(uint32_t cp) {
    if (cp < 0x10000)
        return {static_cast<char>(0xe0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3f)),
                static_cast<char>(0x80 | (cp & 0x3f))};
    return {static_cast<char>(0xf0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3f)),
            static_cast<char>(0x80 | (cp >> 6 & 0x3f)), static_cast<char>(0x80 | (cp & 0x3f))};
}

TEST_P(UnicodeBlockTest, ClassesOfAPageNoOneHasLookedUpYet) {
    // Ideographs of pages past the Basic Multilingual Plane (whose classes are looked up when
    // first met) of their own for each kernel, met by the kernel first: beside sequences of two
    // and three bytes, many in a chunk, and a few in a chunk of ASCII.
    const tally::KernelInfo* list;
    const size_t count = tally::builtKernels(&list);
    size_t index = 0;
    while (index < count && list[index].unicode != GetParam().unicode) ++index;
    const uint32_t first = 0x20000 + static_cast<uint32_t>(index) * 0x300;
    std::string text;
    for (uint32_t k = 0; k < 40; ++k)
        text += utf8Of(first + 0x200 + k * 5 % 256) + " and so on, and so forth. ";
    for (uint32_t k = 0; k < 300; ++k) {
        text += utf8Of(first + k * 7 % 256) + (k % 5 == 0 ? " é" : "");
        if (k % 40 == 0) text += "가";
        text += utf8Of(first + 0x100 + k * 11 % 256);
    }
    const Outcome got = byBlocks(GetParam().unicode, Outcome{}, text, {});
    const Outcome want = reference(Outcome{}, text);
    EXPECT_EQ(got, want) << "want " << want.describe() << "\ngot  " << got.describe();
}

// Slices of a text tallied alone and joined agree with the plain rules: the counts, the end
// state and the values of the polls in order. Edges fall anywhere: inside sequences, after an
// apostrophe, in runs of CRs or of marks, and one far into text with no ASCII before it.
TEST_P(UnicodeBlockTest, SlicesJoinedAgreeWithThePlainRules) {
    const auto agree = [this](int thousand, const std::string& text,
                              const std::vector<size_t>& edges, size_t most) {
        Outcome start;
        start.k.thousand = start.u.thousand = thousand;
        Outcome want = reference(start, text);
        std::vector<int64_t> values;
        Outcome got = uniref::bySlices(GetParam().unicode, thousand, text, edges, &values, most);
        std::vector<int64_t> wantValues;
        for (const tally::PollRun& r : want.polls)
            if (wantValues.empty() || wantValues.back() != r.chars) wantValues.push_back(r.chars);
        got.polls = want.polls;  // the runs' lengths are not a slice's to know
        if (!(got == want) || values != wantValues) {
            std::string cuts;
            for (size_t e : edges) cuts += std::to_string(e) + " ";
            ADD_FAILURE() << "text of " << text.size() << " bytes, edges " << cuts << "\nwant "
                          << want.describe() << "\ngot  " << got.describe();
            ++failures_;
        }
    };
    std::mt19937 gen(8);
    for (int round = 0; round < 400 && failures_ < 3; ++round) {
        const size_t size = 1 + gen() % 3000;
        const size_t kind = round % (kAlphabets.size() + 1);
        const std::string text = kind < kAlphabets.size() ? randomText(gen, kAlphabets[kind], size)
                                                          : randomBytes(gen, size);
        std::vector<size_t> edges;
        for (size_t e = 1 + gen() % 300; e < text.size(); e += 1 + gen() % 300) edges.push_back(e);
        agree(static_cast<int>(gen() % 1000), text, edges, gen() % 4 == 0 ? 1 + gen() % 9 : 0);
    }
    const std::string runs = "ab'" + std::string(5000, '\r') + "c e" + repeatText("\u0301", 1500) +
                             "x" + "\u0301\u0301\u0301" + "d" + "\xe6\x97" +
                             std::string(100, '\r') + "\xa5 \n";
    for (size_t edge = 0; edge < runs.size() && failures_ < 3; edge += edge < 10 ? 1 : 97)
        agree(0, runs, {edge}, 0);
    for (size_t edge : {size_t{5003}, size_t{8004}, runs.size() - 8, runs.size() - 105})
        agree(0, runs, {edge}, 0);
    // No ASCII for more than a block before an edge: that slice is tallied after the others.
    std::string han = "a" + repeatText("日本語", 40000) + "b\n";
    agree(500, han, {1, 200000, 300000}, 0);
}

// Every kernel built in: those this machine cannot run are skipped, by name.
std::vector<tally::KernelInfo> kernels() {
    const tally::KernelInfo* list;
    const size_t n = tally::builtKernels(&list);
    return {list, list + n};
}

INSTANTIATE_TEST_SUITE_P(Kernels, UnicodeBlockTest, ::testing::ValuesIn(kernels()),
                         [](const ::testing::TestParamInfo<tally::KernelInfo>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
