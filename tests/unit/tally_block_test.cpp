// Every block kernel the machine can run against tally::step: counts, end state, Ctrl-Z and
// the polls (their number and the character count at each).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/block_reference.h"
#include "tally/block.h"
#include "tally/kernels.h"

namespace tally {
void PrintTo(const KernelInfo& k, std::ostream* out) {
    *out << k.name;
}
}  // namespace tally

namespace {

using blockref::byBlocks;
using blockref::Outcome;
using blockref::reference;

std::string describe(const Outcome& o) {
    std::string s = "chars " + std::to_string(o.k.chars) + " words " + std::to_string(o.k.words) +
                    " lineChars " + std::to_string(o.k.lineChars) + " prev " +
                    std::to_string(o.k.prev) + " thousand " + std::to_string(o.k.thousand) +
                    (o.ctrlZ ? " ctrlZ" : "") + "\ncounts";
    for (int j = 1; j < tally::kSlots; ++j) s += " " + std::to_string(o.counts[j]);
    s += "\npolls";
    for (const tally::PollRun& r : o.polls)
        s += " " + std::to_string(r.chars) + "x" + std::to_string(r.count);
    return s;
}

class BlockTest : public ::testing::TestWithParam<tally::KernelInfo> {
  protected:
    void SetUp() override {
        if (!GetParam().supported)
            GTEST_SKIP() << "the " << GetParam().name << " kernel: this CPU cannot run it";
    }

    // The kernel agrees with the rules on text from start, in blocks of the given sizes.
    void check(const tally::TallyState& start, const std::string& text,
               const std::vector<size_t>& sizes = {}) {
        const Outcome want = reference(start, text);
        const Outcome got = byBlocks(GetParam().block, start, text, sizes);
        if (!(got == want)) {
            std::string cuts;
            for (size_t n : sizes) cuts += std::to_string(n) + " ";
            ADD_FAILURE() << "text of " << text.size() << " bytes, thousand " << start.thousand
                          << ", blocks " << cuts << "\nwant " << describe(want) << "\ngot  "
                          << describe(got);
            ++failures_;
        }
    }
    int failures_ = 0;
};

tally::TallyState startAt(int thousand, int prev = 0, int64_t lineChars = 0) {
    tally::TallyState k{};
    k.thousand = thousand;
    k.prev = prev;
    k.lineChars = lineChars;
    return k;
}

// Alphabets that make each rule's cases frequent.
const std::string kAlphabets[] = {
    "ab\r\n",
    "a1 \r\n\x1a",
    "/*(:=\r\n a",
    "\n\r",
    "\t\n !+,-.:;=?{}*/(\r",
    std::string("aZ\xe9\xff\x80\0 \n", 8),
    "abcdefghijklmnopqrstuvwxyz       \n",
};

std::string randomText(std::mt19937& gen, const std::string& alphabet, size_t length) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string s(length, ' ');
    for (char& c : s) c = alphabet[pick(gen)];
    return s;
}

TEST_P(BlockTest, RandomTextOfBiasedAlphabets) {
    std::mt19937 gen(20261222);
    std::uniform_int_distribution<int> thousand(0, 999);
    std::uniform_int_distribution<size_t> length(0, 3000);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const std::string& letters : kAlphabets) {
        for (int round = 0; round < 300 && failures_ < 5; ++round) {
            const std::string text = randomText(gen, letters, length(gen));
            const tally::TallyState start =
                startAt(round % 3 == 0 ? 0 : thousand(gen), byte(gen), round % 2 ? 0 : 7);
            check(start, text);
            check(start, text, {33, 31, 32, 1, 0, 64});
        }
    }
    // Any byte at all, mostly without Ctrl-Z so that the data goes on.
    for (int round = 0; round < 200 && failures_ < 5; ++round) {
        std::string text(length(gen), ' ');
        for (char& c : text) c = static_cast<char>(byte(gen) == 26 ? 'x' : byte(gen));
        check(startAt(thousand(gen), byte(gen)), text);
    }
}

// Text with CR LF line ends, whose CRs are each alone, as most files made on DOS and Windows are:
// lines of words, pairs and blank lines, a CR alone now and then (before a closer, between two
// letters, at the end of a line), a CR at each place around the end of a pair of chunks, and
// then a run of CRs or a Ctrl-Z, which end that path.
TEST_P(BlockTest, TextWithCrLfLineEnds) {
    std::mt19937 gen(1989);
    const std::vector<std::string> pieces = {"word ",    "two words, ", "x := 1; ", "(* c *) ",
                                             "/* c */ ", "\r\n",        "\r\n\r\n", "a\r*b ",
                                             "/\r*",     ":\r=",        "ab\rcd ",  "\t{ y }"};
    std::uniform_int_distribution<int> thousand(0, 999);
    for (int round = 0; round < 300 && failures_ < 5; ++round) {
        std::string text;
        const size_t size = 100 + gen() % (round % 10 == 0 ? 40000 : 3000);
        while (text.size() < size) text += pieces[gen() % pieces.size()];
        if (round % 3 == 1) text += std::string(1 + gen() % 3, '\r') + "\r\r tail\r\n";
        if (round % 3 == 2) text += "\x1a after";
        text += text.substr(0, gen() % 300);
        check(startAt(round % 4 == 0 ? 0 : thousand(gen), 'a', round % 2), text);
        check(startAt(thousand(gen)), text, {gen() % 200, gen() % 200});
    }
    for (size_t at = 100; at < 140; ++at) {
        std::string text;
        while (text.size() < 600) text += "ab cd\r\n";
        text[at] = '\r';
        check(startAt(0), text);
        check(startAt(998, 'x', 1), text, {64, 1000});
        // Two CRs in a row at each place, also across the chunks' edges, inside a word end and
        // a pair.
        for (const char* two : {"b\r\r ", "/\r\r*", ":\r\r="}) {
            std::string pair = text;
            pair.replace(at - 1, 4, two);
            check(startAt(0), pair);
            check(startAt(5, 'x', 1), pair, {65, 1000});
        }
    }
}

TEST_P(BlockTest, WholeBlocks) {
    std::mt19937 gen(5);
    for (const char* a : {"ab\r\n", "\n", "a1 /*(:=\r\n\t.,", "\r\r\n"}) {
        std::string text = randomText(gen, a, tally::kBlockMax * 2 + 100);
        if (text.find('\x1a') != std::string::npos) text.erase(text.find('\x1a'));
        check(startAt(999), text);
        check(startAt(0), text, {tally::kBlockMax, tally::kBlockMax - 1, 1});
    }
}

TEST_P(BlockTest, EverySplitOfAShortText) {
    const std::string text = "ab\r:\r=c\n\r\n/\r*(*\n\nx";
    const size_t n = text.size();
    for (uint32_t cuts = 0; cuts < (1u << (n - 1)) && failures_ < 5; ++cuts) {
        std::vector<size_t> sizes;
        size_t last = 0;
        for (size_t j = 1; j < n; ++j)
            if (cuts >> (j - 1) & 1) {
                sizes.push_back(j - last);
                last = j;
            }
        sizes.push_back(n - last);
        check(startAt(cuts % 997, 'q', cuts & 1), text, sizes);
    }
}

TEST_P(BlockTest, BlocksOfEdgeSizes) {
    std::mt19937 gen(11);
    const std::string text = randomText(gen, "ab\r\n :=/*(\t", 5000);
    for (size_t size : {0, 1, 31, 32, 33}) {
        std::vector<size_t> sizes(size == 0 ? 3 : text.size() / size + 1, size);
        if (size == 0) sizes.push_back(text.size());  // empty blocks, then the rest
        check(startAt(990), text, sizes);
        check(startAt(990), text.substr(0, size));
    }
}

TEST_P(BlockTest, CtrlZAtEveryPosition) {
    std::mt19937 gen(3);
    for (const char* alphabet : {"ab\r\n /*=", "ab\n /*="}) {
        const std::string base = randomText(gen, alphabet, 200);
        for (size_t at = 0; at <= base.size() && failures_ < 5; ++at) {
            std::string text = base;
            text.insert(at, 1, '\x1a');
            check(startAt(980), text);
            check(startAt(980), text, {32, 32});
            check(startAt(980), text, {7, 33});
        }
    }
}

TEST_P(BlockTest, MultiplesOfAThousandWithNewlinesAfterThem) {
    // The count reaches a multiple at every position of a chunk, with runs of newlines (and CRs
    // among them) after it, also past the chunk's end.
    for (int before = 0; before < 70 && failures_ < 5; ++before) {
        for (const char* after : {"\n", "\n\n\n", "\r\n\r\n", "\n\r\r\n\nb", ""}) {
            std::string text = std::string(static_cast<size_t>(before), 'a') + after +
                               std::string(40, '\n') + "c" + std::string(2000, 'd') + "\n\n";
            check(startAt(1000 - before % 40 - 1), text);
            check(startAt(0), text);
            check(startAt(1000 - before % 40 - 1), text, {5, 32, 32, 64});
        }
    }
}

TEST_P(BlockTest, MultiplesAtEveryPositionOfAPairOfChunks) {
    // From every start, a multiple of 1000 falls at each byte of the chunks (taken two at a
    // time), and the runs of newlines sit at a multiple for one start and off it for the others.
    const std::string text = std::string(200, 'a') + std::string(300, '\n') +
                             std::string(1000, 'b') + std::string(150, '\n') + "c\r\n" +
                             std::string(130, '\n') + std::string(700, 'd');
    for (int thousand = 0; thousand < 1000 && failures_ < 5; ++thousand) {
        check(startAt(thousand), text);
        check(startAt(thousand, 'x', 3), text, {64 * 3 + 1, 128, 1000});
    }
}

TEST_P(BlockTest, NewlinesAfterTextAtEveryOffset) {
    // Chunks of newlines only after a letter, another character or newlines, with the count at
    // a multiple of 1000 and off it.
    for (size_t lead = 0; lead < 300 && failures_ < 5; ++lead) {
        const char before = "a.\n"[lead % 3];
        const std::string text =
            std::string(lead, before) + std::string(400, '\n') + "b" + std::string(200, '\n');
        const int atMultiple = static_cast<int>((1000 - lead % 1000) % 1000);
        for (int thousand : {atMultiple, 500}) {
            check(startAt(thousand, 'q', 3), text);
            check(startAt(thousand), text, {lead + 1, 256, 64});
        }
    }
}

TEST_P(BlockTest, PairsAtEveryDensityAndAcrossChunkEdges) {
    // A chunk with 0 to 64 closers among three, each after an opener, another closer, a CR after
    // an opener or other text; a pair across each chunk edge (bytes 63/64, 127/128) and across
    // the start of the text (the byte before it an opener).
    std::mt19937 gen(64);
    const char* befores[] = {"/", "(", ":", "*", "=", "/\r", "(\r\r", ":\r", "a", "\n", "\r"};
    for (int closers = 0; closers <= 64 && failures_ < 5; ++closers) {
        for (int round = 0; round < 4; ++round) {
            std::string text = randomText(gen, "ab \n", 64 * 3);
            std::vector<size_t> at(64);
            for (size_t j = 0; j < 64; ++j) at[j] = 64 + j;
            std::shuffle(at.begin(), at.end(), gen);
            at.resize(static_cast<size_t>(closers));
            std::sort(at.begin(), at.end());
            for (const size_t pos : at) text[pos] = "*="[gen() % 2];
            for (const size_t pos : at) {  // the byte before, unless it is a closer itself
                const std::string before = befores[gen() % std::size(befores)];
                for (size_t b = 0; b < before.size() && pos > b; ++b)
                    if (text[pos - 1 - b] != '*' && text[pos - 1 - b] != '=')
                        text[pos - 1 - b] = before[before.size() - 1 - b];
            }
            text[0] = '*';
            text[63] = '/';
            text[64] = '*';
            text[127] = ':';
            text[128] = '=';
            for (const int prev : {'/', '(', 'a'}) {
                check(startAt(round * 250, prev), text);
                check(startAt(round * 250, prev), text, {64, 64, 64});
                check(startAt(round * 250, prev), text, {63, 1, 64, 1});
            }
        }
    }
}

TEST_P(BlockTest, OneCharacterOrPairOverManyRuns) {
    // Every byte lane and every pair sum as full as a run can make it, run after run.
    for (const char* unit : {"\t", " ", "!", "+",  ",",  "-",  ".",   ":",   ";",    "=",  "?",
                             "{",  "*", "a", ":=", "/*", "(*", "(**", ":==", "\r\n", "=\r"}) {
        std::string text;
        while (text.size() < 70000) text += unit;
        check(startAt(0), text);
        check(startAt(1, '('), text, {64 * 255 + 1, 64 * 127 - 1});
    }
}

TEST_P(BlockTest, EachClassAtEveryPositionOfAChunk) {
    // One byte of each class, the bytes that alias a class in 7 bits, and each opener and closer,
    // at every position of the middle chunk of three, among letters, spaces or newlines, also
    // next to a copy of itself.
    const std::string bytes = std::string("\t !+,-.:;=?{*/(\n\raZ@[`{") + '\0' +
                              "\x80\x89\x8a\x8d\x9a\xa0\xaa\xaf\xbb\xfa\xfb\xff";
    for (const char base : {'x', ' ', '\n'}) {
        for (const char c : bytes) {
            for (size_t at = 0; at < 64 && failures_ < 5; ++at) {
                std::string text(64 * 3, base);
                text[64 + at] = c;
                check(startAt(0, 'q'), text);
                text[64 + at + 1] = c;
                text[64 + at - 1] = "/(:"[at % 3];
                check(startAt(999, '('), text);
            }
        }
    }
}

TEST_P(BlockTest, RunsOfEveryLengthAroundTheAddersGroups) {
    // Dense text of every class, and one character alone in every byte, over runs of 1 to 40
    // chunks and around groups of 16 chunks, 15 groups of them and a run's end, so that every
    // digit of the adders carries and is read at the end.
    std::mt19937 gen(16);
    const std::string dense = randomText(gen, "\t !+,-.:;=?{*/(ab\n", 64 * 600);
    std::vector<size_t> chunks;
    for (size_t n = 1; n <= 40; ++n) chunks.push_back(n);
    for (size_t n : {239, 240, 241, 254, 255, 256, 257, 271, 272, 480, 481, 511, 512, 513})
        chunks.push_back(n);
    for (const size_t n : chunks) {
        if (failures_ >= 5) break;
        check(startAt(0, 'a'), dense.substr(0, 64 * n));
        check(startAt(0), dense.substr(1, 64 * n + 5));
        check(startAt(3), std::string(64 * n, ' '));
        check(startAt(0, ':'), std::string(64 * n, '='));
    }
}

// Every kernel built in: those this machine cannot run are skipped, by name.
std::vector<tally::KernelInfo> kernels() {
    const tally::KernelInfo* list;
    const size_t n = tally::builtKernels(&list);
    return {list, list + n};
}

INSTANTIATE_TEST_SUITE_P(Kernels, BlockTest, ::testing::ValuesIn(kernels()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
