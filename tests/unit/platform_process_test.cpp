/*
 * Checks how a program run ends and what the clock reports. The exit tests either trap the exit,
 * so that it arrives as an exception carrying the status, or let a child process really end. Files
 * written before the exit are read back to show that their streams were closed. The trap and the
 * reported failures outlive a single test, so tests clear or reset them around their cases.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock/clock.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "support/test_clock.h"
#include "support/test_exit.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test runs going on at the same time from sharing a file.
std::string tempName(const char* stem) {
    return (fs::temp_directory_path() / (std::string(stem) + std::to_string(::getpid()))).string();
}

std::string contents(const std::string& path) {
    // Binary mode leaves CR LF as stored, so the line ends can be compared.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Exit, TrappedExitClosesStreamsAndThrowsLowByte) {
    const std::string path = tempName("wm-exit-");
    dos::testing::trapExit(true);
    dos::detail::clearReports();  // a failure reported by an earlier test would make 0 a 1
    // The status seen is the low byte: -1 gives 255, and 300 - 256 gives 44.
    struct Case {
        int status, seen;
    } cases[] = {{0, 0}, {-1, 255}, {300, 44}};
    for (const Case& c : cases) {
        dos::Stream* s = dos::fopen(path.c_str(), "wt");
        ASSERT_NE(s, nullptr);
        dos::fputs("unflushed\n", s);
        try {
            dos::exit(c.status);
            ADD_FAILURE() << "exit returned";
        } catch (const dos::testing::ExitCalled& e) {
            EXPECT_EQ(e.status, c.seen);
        }
        EXPECT_EQ(contents(path), "unflushed\r\n");
    }
    dos::testing::trapExit(false);
    fs::remove(path);
}

// A failure reported during the run makes a normal end's status 1; any other status stays.
TEST(Exit, AReportedFailureMakesStatusZeroOne) {
    dos::testing::trapExit(true);
    struct Case {
        int status;
        bool failure;
        int seen;
    } cases[] = {{0, false, 0}, {0, true, 1}, {-1, true, 255}, {2, true, 2}, {0, false, 0}};
    for (const Case& c : cases) {
        // Each case starts with no reported failure; otherwise the last row would still see the
        // earlier ones and end with 1.
        dos::detail::clearReports();
        if (c.failure) dos::reportFailure("X: No such file or directory");
        dos::reportScreenMessage("a screen's message is no failure");
        EXPECT_EQ(dos::testing::exitStatusOf([&] { dos::exit(c.status); }), c.seen)
            << c.status << " " << c.failure;
    }
    dos::detail::clearReports();
    dos::testing::trapExit(false);
}

TEST(Exit, RealExitEndsTheProcessWithLowByteAfterClosingStreams) {
    const std::string path = tempName("wm-realexit-");
    // The statement runs in a child process, so redirecting descriptor 1 leaves this process's
    // output alone, while the file stays on disk for the check below.
    EXPECT_EXIT(
        {
            // Keep the console's last screen out of the test's output.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            dos::Stream* s = dos::fopen(path.c_str(), "wt");
            dos::fputs("kept\n", s);
            dos::exit(-2);
        },
        ::testing::ExitedWithCode(254), "");
    EXPECT_EQ(contents(path), "kept\r\n");
    fs::remove(path);
}

// The hooks take no arguments and return nothing, so they leave their trace here.
std::string hookOrder;
void firstHook() {
    hookOrder += "1";
}
void secondHook() {
    hookOrder += "2";
}

TEST(Exit, SignalHooksRunInOrderOfRegistration) {
    dos::atSignalExit(firstHook);
    dos::atSignalExit(secondHook);
    dos::runSignalExitHooks();
    EXPECT_EQ(hookOrder, "12");
}

TEST(Clock, FixedMomentThenRealClock) {
    dos::testing::setClock({2026, 3, 14}, {9, 26, 53, 58});
    dos::date d{};
    dos::time t{};
    dos::getdatetime(&d, &t);
    // Packs the fields into one number: 2026 * 10000 + 3 * 100 + 14 = 20260314.
    EXPECT_EQ(d.da_year * 10000 + d.da_mon * 100 + d.da_day, 20260314);
    EXPECT_EQ(t.ti_hour * 1000000 + t.ti_min * 10000 + t.ti_sec * 100 + t.ti_hund, 9265358);

    dos::testing::useRealClock();
    dos::getdatetime(&d, &t);
    EXPECT_GE(d.da_year, 2024);
    EXPECT_TRUE(d.da_mon >= 1 && d.da_mon <= 12 && d.da_day >= 1 && d.da_day <= 31);
    // A second of 60 is let through for a leap second.
    EXPECT_TRUE(t.ti_hour < 24 && t.ti_min < 60 && t.ti_sec <= 60 && t.ti_hund < 100);
}

}  // namespace
