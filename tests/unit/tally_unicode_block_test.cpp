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

#include "tally/block.h"
#include "tally/unicode.h"

namespace tally {
void PrintTo(const UnicodeKernelInfo& k, std::ostream* out) {
    *out << k.name;
}
}  // namespace tally

namespace {

struct Outcome {
    tally::TallyState k{};
    tally::UnicodeCounts u{};
    int64_t counts[tally::kSlots]{};  // [kOther] is not compared
    std::vector<tally::PollRun> polls;
    bool ctrlZ = false;

    void addPolls(const tally::BlockPolls& p) {
        for (size_t j = 0; j < p.size; ++j) {
            if (!polls.empty() && polls.back().chars == p.runs[j].chars)
                polls.back().count += p.runs[j].count;
            else
                polls.push_back(p.runs[j]);
        }
    }
    std::string describe() const {
        std::string s = "chars " + std::to_string(u.chars) + " words " + std::to_string(u.words) +
                        " thousand " + std::to_string(u.thousand) + " inWord " +
                        std::to_string(u.inWord) + " pending " + std::to_string(u.pending) +
                        " digit " + std::to_string(u.digit) + " open " + std::to_string(u.have) +
                        " prev " + std::to_string(k.prev) + " lineChars " +
                        std::to_string(k.lineChars) + (ctrlZ ? " ctrlZ" : "") + "\ncounts";
        for (int j = 1; j < tally::kSlots; ++j) s += " " + std::to_string(counts[j]);
        s += "\npolls";
        for (const tally::PollRun& r : polls)
            s += " " + std::to_string(r.chars) + "x" + std::to_string(r.count);
        return s;
    }
    bool operator==(const Outcome& o) const {
        bool same = polls.size() == o.polls.size();
        for (size_t j = 0; same && j < polls.size(); ++j)
            same = polls[j].chars == o.polls[j].chars && polls[j].count == o.polls[j].count;
        return same && describe() == o.describe();
    }
};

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

// The plain rules over the whole text, then the end of the data (in pieces that a BlockPolls
// holds the polls of).
Outcome reference(Outcome o, const std::string& text) {
    static tally::BlockPolls polls;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t pos = 0;; pos += tally::kBlockMax) {
        const size_t n = std::min(text.size() - pos, tally::kBlockMax);
        const bool last = pos + n == text.size();
        polls.size = 0;
        o.ctrlZ = tally::unicodeReference(o.k, o.u, o.counts, data + pos, n, last, 0, &polls);
        o.addPolls(polls);
        if (last) return o;
        if (o.ctrlZ) break;
    }
    polls.size = 0;
    tally::unicodeReference(o.k, o.u, o.counts, nullptr, 0, true, 0, &polls);
    o.addPolls(polls);
    return o;
}

tally::BlockKernel byteKernel() {
    const char* why;
    return tally::chooseKernel(&why)->run;
}

// The kernel over the text cut into blocks of the given sizes (the rest as one), then the end.
Outcome byBlocks(tally::UnicodeKernel kernel, Outcome o, const std::string& text,
                 const std::vector<size_t>& sizes) {
    static tally::BlockPolls polls;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    size_t pos = 0, b = 0;
    while (pos < text.size() && !o.ctrlZ) {
        size_t n = b < sizes.size() ? sizes[b++] : text.size() - pos;
        n = std::min({n, text.size() - pos, tally::kBlockMax});
        polls.size = 0;
        o.ctrlZ =
            tally::unicodeBlock(byteKernel(), kernel, o.k, o.u, o.counts, data + pos, n, polls);
        o.addPolls(polls);
        pos += n;
    }
    polls.size = 0;
    tally::unicodeEnd(o.u, polls);
    o.addPolls(polls);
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
};

std::string randomText(std::mt19937& gen, const std::vector<std::string>& alphabet, size_t size) {
    std::string s;
    while (s.size() < size) s += alphabet[gen() % alphabet.size()];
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

class UnicodeBlockTest : public ::testing::TestWithParam<tally::UnicodeKernelInfo> {
  protected:
    void check(const Outcome& from, const std::string& text, const std::vector<size_t>& sizes) {
        const Outcome want = reference(from, text);
        const Outcome got = byBlocks(GetParam().run, from, text, sizes);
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
        const size_t kind = round % (kAlphabets.size() + 1);
        const std::string text = kind < kAlphabets.size() ? randomText(gen, kAlphabets[kind], size)
                                                          : randomBytes(gen, size);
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
    // A sequence at each place around a chunk's end and cut at each of its bytes.
    for (const char* piece : {"é", "日", "😀", "\xe2\x82", "e\u0301"}) {
        for (size_t at = 56; at < 72; ++at) {
            const std::string text = std::string(at, 'a') + piece + "'b" + piece;
            for (size_t cut = at; cut <= at + std::strlen(piece); ++cut)
                check(Outcome{}, text + std::string(200, 'c'), {cut});
        }
    }
}

// UTF-8 of code point cp (U+0800 to U+FFFF).
std::string utf8Of(uint32_t cp) {
    return {static_cast<char>(0xe0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3f)),
            static_cast<char>(0x80 | (cp & 0x3f))};
}

TEST_P(UnicodeBlockTest, ClassesOfAPageNoOneHasLookedUpYet) {
    // Hangul syllables of pages of their own for each kernel, looked up by the kernel first: in
    // chunks of sequences of two and three bytes, and in chunks that also hold one of four.
    const tally::UnicodeKernelInfo* list;
    const size_t count = tally::availableUnicodeKernels(&list);
    size_t index = 0;
    while (index < count && list[index].run != GetParam().run) ++index;
    const uint32_t first = 0xac00 + static_cast<uint32_t>(index) * 0x200;
    std::string text;
    for (uint32_t k = 0; k < 300; ++k) {
        text += utf8Of(first + k * 7 % 256) + (k % 5 == 0 ? " é" : "");
        if (k % 40 == 0) text += "😀";
        text += utf8Of(first + 0x100 + k * 11 % 256);
    }
    const Outcome got = byBlocks(GetParam().run, Outcome{}, text, {});
    const Outcome want = reference(Outcome{}, text);
    EXPECT_EQ(got, want) << "want " << want.describe() << "\ngot  " << got.describe();
}

std::vector<tally::UnicodeKernelInfo> kernels() {
    const tally::UnicodeKernelInfo* list;
    const size_t n = tally::availableUnicodeKernels(&list);
    return std::vector<tally::UnicodeKernelInfo>(list, list + n);
}

INSTANTIATE_TEST_SUITE_P(Kernels, UnicodeBlockTest, ::testing::ValuesIn(kernels()),
                         [](const ::testing::TestParamInfo<tally::UnicodeKernelInfo>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
