// The fixture of the tally's tests on real files: the run screen with its progress box, the
// counters zeroed, and each text written to a file of its own in a directory removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "counters/counters.h"
#include "screen/panel.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"

class TallyFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("wm_tally_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        dos::testing::startProgramTest();
        dos::testing::clearToRunScreen();
        displayProgressBox();
        zeroCounters();
    }
    void TearDown() override {
        dos::testing::trapExit(false);
        std::filesystem::remove_all(dir_);
    }

    // A new file holding bytes; its path.
    std::string write(const std::string& bytes) {
        const std::filesystem::path p = dir_ / ("f" + std::to_string(next_++));
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // The progress cell of the run screen, as shown.
    std::string progressCell() {
        std::string s;
        for (int x = 44; x <= 53; ++x) s += static_cast<char>(dos::testing::cellAt(x, 24).ch);
        return s;
    }

  private:
    std::filesystem::path dir_;
    int next_ = 0;
};
