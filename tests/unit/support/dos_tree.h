// A temporary directory tree for the tests of drives, directories and the walk; the working
// directory, drives and current drive are restored afterwards.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/dosfs.h"

namespace dos::testing {

namespace fs = std::filesystem;

class DosTree : public ::testing::Test {
  protected:
    void SetUp() override {
        start_ = fs::current_path();
        std::string t = (fs::temp_directory_path() / "wm-dosfs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        root_ = fs::canonical(t);
    }
    void TearDown() override {
        dos::testing::unmountAll();
        fs::current_path(start_);
        fs::remove_all(root_);
    }
    void file(const std::string& rel, const std::string& text = "x") {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << text;
    }
    void dir(const std::string& rel) { fs::create_directories(root_ / rel); }
    static std::string curdir(int drive) {
        std::string d;
        EXPECT_EQ(dos::testing::getcurdir(drive, d), 0);
        return d;
    }
    // The root as a DOS path on C:, with backslashes.
    std::string dosRoot() const {
        std::string s = root_.string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }

    fs::path start_;
    fs::path root_;
};

}  // namespace dos::testing
