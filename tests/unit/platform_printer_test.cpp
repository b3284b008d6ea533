#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/stream_sink.h"
#include "platform/printer/printer.h"
#include "support/test_printer.h"

namespace {

namespace fs = std::filesystem;

class Printer : public ::testing::Test {
  protected:
    void TearDown() override {
        dos::testing::usePrintService();
        cupsSetServer(nullptr);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // A fresh directory for sockets; unix socket paths are short, so it lives under /tmp.
    std::string tempDir() {
        char tmpl[] = "/tmp/wm-prn-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        return dir_;
    }

    std::string dir_;
};

TEST_F(Printer, CaptureKeepsTheBytesAsSent) {
    std::string sink;
    dos::testing::capturePrinter(&sink);
    auto prn = dos::detail::openPrinterSink();
    ASSERT_NE(prn, nullptr);
    EXPECT_TRUE(prn->write("ab\r\n", 4));
    EXPECT_TRUE(prn->write("\f\r\n", 3));
    EXPECT_EQ(prn->close(), 0);
    EXPECT_EQ(sink, "ab\r\n\f\r\n");
}

TEST_F(Printer, FailModeOpensNothing) {
    dos::testing::failPrinter();
    errno = 0;
    EXPECT_EQ(dos::detail::openPrinterSink(), nullptr);
    EXPECT_NE(errno, 0);
}

TEST_F(Printer, NoPrintServiceFailsTheOpen) {
    cupsSetServer((tempDir() + "/absent.sock").c_str());
    errno = 0;
    EXPECT_EQ(dos::detail::openPrinterSink(), nullptr);
    EXPECT_NE(errno, 0);
}

// A service that takes the connection and never answers must not hold the program: the open
// gives up on its own and fails.
TEST_F(Printer, SilentPrintServiceFailsTheOpen) {
    const std::string path = tempDir() + "/mute.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);  // connections wait in the backlog, unanswered
    cupsSetServer(path.c_str());

    errno = 0;
    EXPECT_EQ(dos::detail::openPrinterSink(), nullptr);
    EXPECT_NE(errno, 0);
    ::close(fd);
}

}  // namespace
