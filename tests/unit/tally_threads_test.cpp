// Threads against one thread. Slices of a text tallied alone and joined agree with the rules
// (every kernel), and files tallied through the pool leave exactly what one thread leaves: the
// totals, every screen at a key read (so the progress value of each poll that takes a key), the
// keys taken and the way the run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "counters/counters.h"
#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "run/tally_screen.h"
#include "screen/panel.h"
#include "statsfile/statsfile.h"
#include "support/block_reference.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"
#include "tally/kernels.h"
#include "tally/piece.h"
#include "tally/pool.h"
#include "tally/tally.h"

namespace {

namespace fs = std::filesystem;

// The kernels this machine runs.
std::vector<tally::KernelInfo> kernelList() {
    const tally::KernelInfo* list;
    const size_t n = tally::builtKernels(&list);
    std::vector<tally::KernelInfo> v;
    for (size_t j = 0; j < n; ++j)
        if (list[j].supported) v.push_back(list[j]);
    return v;
}

// CR LF ends, a CR run, pairs, words, a NUL and a Ctrl-Z near the end.
const std::string kShortText =
    std::string("Hi, you!\r\n\r\nx :=\r\r1; (*c*)\n\t{ y=x/*ok*/ ab\0", 44) +
    "\r\n\n\nz:=4\x1a tail";

class SlicesTest : public ::testing::TestWithParam<tally::KernelInfo> {
  protected:
    // Slices cut at edges, joined, agree with the rules: the counts, the end state, whether
    // the data ended, and the values of the polls in order.
    void check(int thousand, const std::string& text, const std::vector<size_t>& edges,
               size_t most = 0) {
        tally::TallyState start{};
        start.thousand = thousand;
        const blockref::Outcome want = blockref::reference(start, text);
        std::vector<int64_t> values;
        blockref::Outcome got =
            blockref::bySlices(GetParam().block, thousand, text, edges, &values, most);
        got.polls = want.polls;  // the runs' lengths are not a slice's to know
        const std::vector<int64_t> wantValues = blockref::pollValues(want.polls);
        if (!(got == want) || values != wantValues) {
            std::string cuts;
            for (size_t e : edges) cuts += std::to_string(e) + " ";
            ADD_FAILURE() << "text of " << text.size() << " bytes, thousand " << thousand
                          << ", edges " << cuts << ", reads of at most " << most;
            ++failures_;
        }
    }
    int failures_ = 0;
};

TEST_P(SlicesTest, EveryEdgeOfAShortText) {
    const std::string plain = kShortText.substr(0, kShortText.find('\x1a'));
    for (const std::string& text : {kShortText, plain}) {
        for (int thousand : {0, 960, 999}) {
            for (size_t p = 0; p <= text.size() && failures_ < 5; ++p) {
                check(thousand, text, p == 0 ? std::vector<size_t>{} : std::vector<size_t>{p});
                for (size_t q = p + 1; q < text.size() && failures_ < 5; ++q)
                    check(thousand, text, {p, q}, 3);
            }
            for (size_t size = 1; size < text.size() && failures_ < 5; ++size) {
                std::vector<size_t> edges;
                for (size_t e = size; e < text.size(); e += size) edges.push_back(e);
                check(thousand, text, edges);
            }
        }
    }
}

TEST_P(SlicesTest, CarriageReturnsBeforeAnEdgeFartherThanOneLookBack) {
    for (const char* before : {"ab", "ab\n", ""}) {
        const std::string text = before + std::string(10000, '\r') + "\ncd:" + "\r\r=*";
        for (size_t edge : {size_t{1}, size_t{5000}, size_t{10002}, text.size() - 2})
            check(0, text, {edge});
    }
}

TEST_P(SlicesTest, RandomTextsAndEdges) {
    std::mt19937 gen(11);
    const std::string alphabet = "ab \n\n\r\r:=*/(,.\t\0Z";
    for (int round = 0; round < 300 && failures_ < 5; ++round) {
        std::string text(std::uniform_int_distribution<size_t>(0, 6000)(gen), ' ');
        for (char& c : text) c = alphabet[gen() % alphabet.size()];
        if (round % 3 == 0 && !text.empty()) text[gen() % text.size()] = '\x1a';
        std::vector<size_t> edges;
        for (size_t e = 1 + gen() % 700; e < text.size(); e += 1 + gen() % 700) edges.push_back(e);
        check(static_cast<int>(gen() % 1000), text, edges, gen() % 4 == 0 ? 1 + gen() % 9 : 0);
    }
}

// A file cut short after its open while it is read in slices (10,000 bytes at the open, 3,000
// when they are read): a slice that starts past its new end, or whose look-back is cut, finds
// the data ended there (with -u too), counts nothing, and reports no error, whatever errno held
// before; the slice that holds the new end counts up to it and ends the data there.
TEST_P(SlicesTest, AFileCutShortWhileReadEndsItsDataWithoutAnError) {
    const std::string text =
        "Hi, you! \xc3\xa9t\xc3\xa9 x := 1;\r\n" + std::string(2975, 'w') + "\n";
    ASSERT_EQ(text.size(), 3000u);
    blockref::TextSource src;
    src.text = text;
    static unsigned char buffer[tally::kBlockMax];
    for (const bool unicode : {false, true}) {
        for (const int64_t from : {2000, 3000, 3010, 4000, 8000}) {
            SCOPED_TRACE(std::string(unicode ? "-u, " : "") + "the slice at " +
                         std::to_string(from));
            const int64_t to = from + 2000 < 10000 ? from + 2000 : -1;
            tally::PieceResult r;
            errno = ENOENT;
            if (unicode)
                tally::tallyUnicodePiece(GetParam().unicode, src, from, to, 10000, buffer, r);
            else
                tally::tallyPiece(GetParam().block, src, from, to, 10000, buffer, r);
            EXPECT_EQ(r.error, 0);
            EXPECT_TRUE(r.ended);
            EXPECT_FALSE(r.unknownStart);
            EXPECT_EQ(r.counts[tally::kNewline], from == 2000 ? 1 : 0);
            EXPECT_EQ(unicode ? r.u.chars : r.k.chars, from == 2000 ? 999 : 0);
        }
    }
}

// The same when the file is cut short between the look-backs of a -u slice: the first finds the
// byte before it, the next one, for the -u state there, reads nothing.
TEST_P(SlicesTest, AFileCutShortBetweenTheLookBacksOfASliceEndsItsData) {
    struct Shrinking final : tally::ByteSource {
        std::string text;
        int reads = 0;
        int64_t readAt(unsigned char* data, size_t length, int64_t offset) override {
            if (++reads == 2) text.resize(100);
            if (offset >= static_cast<int64_t>(text.size())) return 0;
            const size_t n = std::min(length, text.size() - static_cast<size_t>(offset));
            std::memcpy(data, text.data() + offset, n);
            return static_cast<int64_t>(n);
        }
    } src;
    src.text = std::string(4000, 'a');
    static unsigned char buffer[tally::kBlockMax];
    tally::PieceResult r;
    errno = ENOENT;
    tally::tallyUnicodePiece(GetParam().unicode, src, 2000, -1, 4000, buffer, r);
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.u.chars, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, SlicesTest, ::testing::ValuesIn(kernelList()),
                         [](const ::testing::TestParamInfo<tally::KernelInfo>& info) {
                             return std::string(info.param.name);
                         });

// Jobs queued in batches and waited for in order, as the read-ahead does, each taking about as
// long as a waiter spins before it sleeps: every wait returns once its job is done (a wake-up lost
// between the two left the walk asleep for good).
TEST(PoolThreadsTest, EveryWaitReturnsOnceItsJobIsDone) {
    struct Busy final : tally::Job {
        int spins = 0;
        int runs = 0;
        void run(unsigned char*) override {
            for (int i = 0; i < spins; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
            ++runs;
        }
    };
    for (const int threads : {1, 2, 4}) {
        tally::Pool pool(threads);
        constexpr int kRing = 24, kJobs = 40000;
        Busy ring[kRing];
        std::mt19937 gen(static_cast<unsigned>(threads));
        tally::Job* batch[kRing];
        int queued = 0, waited = 0;
        while (waited < kJobs) {
            int count = 0;
            for (; queued < kJobs && queued - waited < kRing; ++queued) {
                Busy& job = ring[queued % kRing];
                job.spins = static_cast<int>(gen() % 20000);
                batch[count++] = &job;
            }
            pool.submit(batch, static_cast<size_t>(count), false);
            for (const int until = waited + kRing / 2; waited < until && waited < kJobs; ++waited)
                ring[waited % kRing].wait();
        }
        int runs = 0;
        for (const Busy& job : ring) runs += job.runs;
        EXPECT_EQ(runs, kJobs) << threads << " threads";
    }
}

// What a tally of files leaves for the user and the record.
struct Observed {
    std::vector<int64_t> totals;
    std::vector<std::string> screens;  // at each key read
    std::string last;                  // the screen at the end
    int keysLeft;
    int status;
    bool operator==(const Observed&) const = default;
};

class ThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("wm_threads_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        tally::setThreading(tally::threadingFromEnvironment());
        dos::testing::trapExit(false);
        fs::remove_all(dir_);
    }
    std::vector<std::string> write(const std::vector<std::string>& texts) {
        std::vector<std::string> paths;
        for (const std::string& t : texts) {
            paths.push_back((dir_ / ("f" + std::to_string(paths.size()))).string());
            std::ofstream(paths.back(), std::ios::binary) << t;
        }
        return paths;
    }
    // The files tallied in turn as the walk does, the count standing at base before them.
    Observed tallyWith(const tally::Threading& threading, const std::vector<std::string>& paths,
                       int64_t base, const std::string& keys, bool unicode = false) {
        tally::setThreading(threading);
        dos::testing::startProgramTest();
        dos::testing::clearToRunScreen();
        displayProgressBox();
        zeroCounters();
        totchars = base;
        dos::testing::pushKeys(keys);
        Observed o;
        o.status = dos::testing::exitStatusOf([&] {
            for (const std::string& p : paths) {
                dos::Stream* s = dos::fopen(p.c_str(), "r");
                tallyOnScreen(s, unicode);
                dos::fclose(s);
            }
        });
        o.totals.assign(totals.begin(), totals.end());
        o.screens = dos::testing::waitScreens();
        o.last = dos::testing::screenDump();
        o.keysLeft = dos::testing::keysLeft();
        return o;
    }

    fs::path dir_;
};

TEST_F(ThreadsTest, SlicedFilesLeaveWhatOneThreadLeaves) {
    std::mt19937 gen(5);
    const std::string alphabet = "ab \n\n\n\r:=*/(,.";
    std::string noisy(5000, ' ');
    for (char& c : noisy) c = alphabet[gen() % alphabet.size()];
    const std::string stopped = noisy.substr(0, 3000) + "\x1a" + noisy.substr(3000);
    // Newlines right after a multiple of 1000, and CR LF ends falling on slice edges.
    std::string lines;
    for (int k = 0; k < 40; ++k) lines += std::string(90 + k % 7, 'w') + "\r\n\n";
    struct Set {
        std::vector<std::string> texts;
        std::vector<int64_t> slices;
    } sets[] = {
        {{kShortText, "", "x", kShortText}, {1, 2, 3, 7}},
        {{noisy, lines, stopped, "\n", ""}, {5, 64, 1000}},
    };
    const std::vector<std::string> keyScripts = {
        "", std::string(2000, 'k'), "kk", "kkkkk\x1b", "\x1b", "k\x1b"};
    for (const Set& set : sets) {
        const std::vector<std::string> paths = write(set.texts);
        for (int64_t base : {0, 960, 999}) {
            for (const std::string& keys : keyScripts) {
                const Observed one = tallyWith({1, 4096, 1, 1}, paths, base, keys);
                for (int64_t slice : set.slices) {
                    SCOPED_TRACE("base " + std::to_string(base) + ", slice " +
                                 std::to_string(slice) + ", keys " + std::to_string(keys.size()));
                    EXPECT_TRUE(tallyWith({3, slice, 1, 2}, paths, base, keys) == one);
                }
            }
        }
    }
}

TEST_F(ThreadsTest, SlicedFilesLeaveWhatOneThreadLeavesWithUnicode) {
    // Sequences, marks, apostrophes and CRs falling on slice edges; a Ctrl-Z; a slice far into
    // text with no ASCII character, which is tallied after the one before it.
    std::mt19937 gen(7);
    const std::vector<std::string> alphabet = {"é",        "日", "\u0301", "’",  "'",    "a",
                                               "b",        " ",  "\n",     "\r", "\r\n", "😀",
                                               "\xe2\x80", "٣",  "-",      ":="};
    std::string mixed;
    while (mixed.size() < 6000) mixed += alphabet[gen() % alphabet.size()];
    const std::string stopped = mixed.substr(0, 3001) + "\x1a" + mixed.substr(3001);
    std::string han = "x";
    for (int k = 0; k < 100000; ++k) han += "語";
    struct Set {
        std::vector<std::string> texts;
        std::vector<int64_t> slices;
    } sets[] = {{{mixed, stopped, "é", ""}, {1, 3, 64, 1000}}, {{han, "é"}, {100003}}};
    const std::vector<std::string> keyScripts = {"", std::string(400, 'k'), "kk\x1b"};
    for (const Set& set : sets) {
        const std::vector<std::string> paths = write(set.texts);
        for (int64_t base : {0, 999}) {
            for (const std::string& keys : keyScripts) {
                const Observed one = tallyWith({1, 4096, 1, 1}, paths, base, keys, true);
                for (int64_t slice : set.slices) {
                    SCOPED_TRACE("base " + std::to_string(base) + ", slice " +
                                 std::to_string(slice) + ", keys " + std::to_string(keys.size()));
                    EXPECT_TRUE(tallyWith({3, slice, 1, 2}, paths, base, keys, true) == one);
                }
            }
        }
    }
}

TEST_F(ThreadsTest, ThreadsFromTheEnvironment) {
    // WORDMILL_THREADS: 1 to 64 threads; anything else gives the default.
    const char* const set = std::getenv("WORDMILL_THREADS");
    const std::string saved = set ? set : "";
    for (const char* value : {"1", "3", "64"}) {
        ::setenv("WORDMILL_THREADS", value, 1);
        EXPECT_EQ(tally::threadingFromEnvironment().threads, std::stoi(value));
    }
    for (const char* value : {"0", "65", "2x", "", "-3"}) {
        ::setenv("WORDMILL_THREADS", value, 1);
        const int threads = tally::threadingFromEnvironment().threads;
        EXPECT_GE(threads, 1) << value;
        EXPECT_LE(threads, 16) << value;
    }
    if (set)
        ::setenv("WORDMILL_THREADS", saved.c_str(), 1);
    else
        ::unsetenv("WORDMILL_THREADS");
}

}  // namespace
