/*
 * Checks how DOS paths are split and how they map onto a case-sensitive host directory tree. The
 * fnsplit table needs no files; the other tests build directories through the fixture, mount its
 * root as D: and compare the host paths and current directories that result. C: is tied to the
 * process's own working directory, while D: keeps one of its own. The steps within a test build on
 * the directory left by the steps before them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "support/dos_tree.h"
#include "support/stream_bytes.h"

namespace fs = std::filesystem;

namespace {

using DosFs = dos::testing::DosTree;

TEST(Fnsplit, Table) {
    using namespace dos;
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
        int flags;
    } cases[] = {
        {"C:\\DOCS\\README.TXT", "C:", "\\DOCS\\", "README", ".TXT",
         DRIVE | DIRECTORY | FILENAME | EXTENSION},
        {"D:SUB\\*.TXT", "D:", "SUB\\", "*", ".TXT",
         DRIVE | DIRECTORY | FILENAME | EXTENSION | WILDCARDS},
        {"*.*", "", "", "*", ".*", FILENAME | EXTENSION | WILDCARDS},
        {"C:\\", "C:", "\\", "", "", DRIVE | DIRECTORY},
        {"C:", "C:", "", "", "", DRIVE},
        {"\\DOCS\\", "", "\\DOCS\\", "", "", DIRECTORY},
        {"notes/sub\\ch?.md", "", "notes/sub\\", "ch?", ".md",
         DIRECTORY | FILENAME | EXTENSION | WILDCARDS},
        // Host names are kept whole, not cut to 8.3; the extension is from the last dot.
        {"a-very-long-name.tar.gzip", "", "", "a-very-long-name.tar", ".gzip",
         FILENAME | EXTENSION},
        {"DOCS", "", "", "DOCS", "", FILENAME},
        {"..", "", "", "..", "", FILENAME},
        {"1:X", "", "", "1:X", "", FILENAME},
    };
    for (const Case& c : cases) {
        // Filled with "?", which no case expects, so a part that fnsplit leaves unset fails the
        // comparison instead of passing as the empty string.
        std::string drive = "?", dir = "?", name = "?", ext = "?";
        int flags = dos::fnsplit(c.path, &drive, &dir, &name, &ext);
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
        EXPECT_EQ(flags, c.flags) << c.path;
    }
    // Null outputs are allowed; the flags still report all four parts of C:\X.Y, whose directory
    // is the single backslash.
    EXPECT_EQ(dos::fnsplit("C:\\X.Y", nullptr, nullptr, nullptr, nullptr),
              DRIVE | DIRECTORY | FILENAME | EXTENSION);
}

TEST_F(DosFs, LookupsPreferExactNameThenFirstCaseVariant) {
    // Byte order decides between the two: M (0x4D) sorts before m (0x6D), so MIXED, which matches
    // neither exactly, goes to Mixed, while mixed finds its exact name.
    dir("Mixed");
    dir("mixed");
    file("Mixed/in-upper.txt");
    file("mixed/File.TXT");
    dos::testing::mountDrive(3, root_.string());
    const std::string r = root_.string();
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"D:\\MIXED\\IN-UPPER.TXT", r + "/Mixed/in-upper.txt"},
        {"D:\\mixed\\file.txt", r + "/mixed/File.TXT"},
        {"D:\\Mixed", r + "/Mixed"},
        // A missing last component is kept as given, in the resolved directory.
        {"D:/MIXED/New.Log", r + "/Mixed/New.Log"},
        {"D:\\.\\mixed\\..\\..\\..\\MIXED", r + "/Mixed"},
        {"D:\\", r},
    };
    // The case D:\.\mixed\..\..\..\MIXED climbs out of mixed with its first "..", stays at the
    // mount's root for the other two, and then enters Mixed.
    for (const Case& c : cases) EXPECT_EQ(dos::hostPath(c.dos), c.host) << c.dos;
    EXPECT_EQ(dos::hostPath("Q:\\X"), "");

    // chdir on C: moves the process, so relative opens follow; names resolve case-insensitively.
    ASSERT_EQ(dos::chdir(dosRoot().c_str()), 0);
    ASSERT_EQ(dos::chdir("MIXED"), 0);
    EXPECT_EQ(fs::current_path(), root_ / "Mixed");
    dos::Stream* s = dos::fopen("IN-UPPER.TXT", "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dos::testing::streamBytes(s), "x");
    dos::fclose(s);
    EXPECT_EQ(dos::hostPath("..\\mixed\\FILE.TXT"), "../mixed/File.TXT");
    // A failed change leaves the directory as it was.
    EXPECT_EQ(dos::chdir("NOPE"), -1);
    EXPECT_EQ(dos::chdir("IN-UPPER.TXT"), -1);
    EXPECT_EQ(fs::current_path(), root_ / "Mixed");
}

// Outside ASCII too: the exact name first, then the first variant by case folding in byte order.
TEST_F(DosFs, LookupsFoldCaseOfEveryLetter) {
    // In UTF-8 É is C3 89 and é is C3 A9, so cafÉ comes first in byte order and wins for CAFé too,
    // although that name ends in a small é.
    dir("cafÉ");
    dir("café");
    dir("Épilogue");
    dos::testing::mountDrive(3, root_.string());
    const std::string r = root_.string();
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"D:\\café", r + "/café"},
        {"D:\\cafÉ", r + "/cafÉ"},
        {"D:\\CAFÉ", r + "/cafÉ"},
        {"D:\\CAFé", r + "/cafÉ"},
        {"D:\\épilogue\\new.txt", r + "/Épilogue/new.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::hostPath(c.dos), c.host) << c.dos;
    ASSERT_EQ(dos::chdir("D:\\ÉPILOGUE"), 0);
    EXPECT_EQ(curdir(4), "Épilogue");
}

TEST_F(DosFs, DrivesKeepTheirOwnCurrentDirectory) {
    dir("data/Sub");
    // Two numberings meet here: mountDrive, getdisk and setdisk count from 0 (C: is 2, D: is 3),
    // getcurdir and curdir from 1 (C: is 3, D: is 4), with 0 for the current drive.
    dos::testing::mountDrive(3, root_.string());
    ASSERT_EQ(dos::chdir(dosRoot().c_str()), 0);

    EXPECT_EQ(dos::getdisk(), 2);
    dos::setdisk(25);  // Z: is not mounted
    EXPECT_EQ(dos::getdisk(), 2);
    std::string ignored;
    EXPECT_EQ(dos::testing::getcurdir(26, ignored), -1);
    EXPECT_EQ(dos::chdir("Z:\\"), -1);

    // A drive named in the path changes that drive only.
    ASSERT_EQ(dos::chdir("D:\\DATA"), 0);
    EXPECT_EQ(curdir(4), "data");
    EXPECT_EQ(fs::current_path(), root_);
    EXPECT_EQ(curdir(3), dosRoot().substr(1));
    EXPECT_EQ(curdir(0), curdir(3));

    dos::setdisk(3);
    EXPECT_EQ(dos::getdisk(), 3);
    // With D: current, a path without a drive letter is looked up on D:, starting from the
    // directory data set above.
    ASSERT_EQ(dos::chdir("SUB"), 0);
    EXPECT_EQ(curdir(0), "data\\Sub");
    EXPECT_EQ(dos::chdir("SUB"), -1);
    EXPECT_EQ(curdir(0), "data\\Sub");
    // ".." never leaves the mount's root.
    ASSERT_EQ(dos::chdir("..\\..\\..\\.."), 0);
    EXPECT_EQ(curdir(0), "");
    EXPECT_EQ(dos::hostPath(".."), root_.string());
    EXPECT_EQ(fs::current_path(), root_);
}

}  // namespace
