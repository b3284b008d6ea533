// The walk over file patterns: which files match, in which order, through "**" and
// --exclude, with the drive and directory changes a mode makes between matches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dirsearch.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "support/dos_tree.h"
#include "support/stream_bytes.h"
#include "walk/walk.h"

namespace fs = std::filesystem;

namespace {

using DosFs = dos::testing::DosTree;

// Collects what the walk hands out; `during` runs at each match.
struct Collect final : walk::Visitor {
    std::vector<std::string> names, paths;
    std::function<void(const walk::Match&)> during;
    void pattern(const walk::Pattern&) override {}
    void match(const walk::Match& m) override {
        names.push_back(m.name);
        paths.push_back(m.path());
        if (during) during(m);
    }
    void noMatch(const walk::Pattern&) override {}
    void unreadable(const std::string&, int) override {}
};

// Every name the walk of one pattern hands out, in order.
std::vector<std::string> search(const std::string& wanted) {
    Collect c;
    walk::walkPatterns({wanted}, walk::Settings{}, c);
    return c.names;
}

// Each pattern and the names its search hands out, in order.
struct Search {
    const char* wanted;
    std::vector<std::string> names;
};
void expectSearches(std::initializer_list<Search> cases) {
    for (const Search& c : cases) EXPECT_EQ(search(c.wanted), c.names) << c.wanted;
}

TEST_F(DosFs, SearchMatchesOrdinaryFilesByPatternInByteOrder) {
    for (const char* n :
         {"b.txt", "A.TXT", "c.TxT", "a.md", "README", ".hidden.txt", "ab.txt", "x\\y.txt"})
        file(n);
    dir("sub.txt");
    ASSERT_EQ(::mkfifo((root_ / "pipe.txt").c_str(), 0600), 0);
    fs::create_symlink("b.txt", root_ / "link.txt");
    fs::create_symlink("nowhere", root_ / "broken.txt");
    fs::create_directory_symlink("sub.txt", root_ / "dirlink.txt");
    dos::testing::mountDrive(3, root_.string());

    using V = std::vector<std::string>;
    expectSearches({
        {"D:\\*.*",
         {"A.TXT", "README", "a.md", "ab.txt", "b.txt", "c.TxT", "link.txt", "x\\y.txt"}},
        {"D:*", {"A.TXT", "README", "a.md", "ab.txt", "b.txt", "c.TxT", "link.txt", "x\\y.txt"}},
        {"D:\\*.TXT", {"A.TXT", "ab.txt", "b.txt", "c.TxT", "link.txt", "x\\y.txt"}},
        {"D:\\?.TXT", {"A.TXT", "b.txt", "c.TxT"}},
        {"D:\\A*.t?t", {"A.TXT", "ab.txt"}},
        {"D:\\README.*", {"README"}},
        {"D:\\*.", {"README"}},
        {"D:\\READ?E.", {"README"}},
        {"D:\\README..", {"README"}},
        {"D:\\A.", {}},
        {"D:\\read*", {"README"}},
        {"D:\\*E", {"README"}},
        {"D:\\*.MD", {"a.md"}},
        {"D:\\SUB.TXT", {}},
        {"D:\\PIPE.TXT", {}},
        {"D:\\BROKEN.TXT", {}},
        {"D:\\.HIDDEN.TXT", {}},
        // A backslash in a name is a character of it: the match opens that file.
        {"D:\\X*", {"x\\y.txt"}},
        {"D:\\", {"A.TXT", "README", "a.md", "ab.txt", "b.txt", "c.TxT", "link.txt", "x\\y.txt"}},
        {"D:\\NOPE\\*.*", {}},
        {"Q:\\*.*", {}},
    });

    // The same directory through C:, with either separator.
    EXPECT_EQ(search("C:" + root_.string() + "/?.TXT"), (V{"A.TXT", "b.txt", "c.TxT"}));
    EXPECT_EQ(search(dosRoot() + "\\README.*"), V{"README"});
}

// "?" takes one character, as the screen shows it in one cell: a whole UTF-8 character, or one
// byte that is none.
TEST_F(DosFs, QuestionMarkTakesOneCharacterOfANonAsciiName) {
    for (const char* n : {"cafe.txt", "café.txt", "caf\xe9.txt", "cafés.txt"}) file(n);
    dos::testing::mountDrive(3, root_.string());
    expectSearches({
        {"D:\\CAF?.TXT", {"cafe.txt", "café.txt", "caf\xe9.txt"}},
        {"D:\\CAF??.TXT", {"cafés.txt"}},
        {"D:\\CAF?S.TXT", {"cafés.txt"}},
        {"D:\\*?S.TXT", {"cafés.txt"}},
        {"D:\\CAFé*", {"café.txt", "cafés.txt"}},
    });
}

// Case is ignored for every letter, by Unicode simple case folding: accented capitals, Greek
// sigma in its three forms, the Kelvin sign, capital sharp s; a byte that is no UTF-8 is itself.
TEST_F(DosFs, SearchFoldsCaseOfEveryLetter) {
    for (const char* n : {"Épilogue/ch1.txt", "Épilogue/Ch2.TXT", "ΟΔΟΣ.txt", "straße.md",
                          "\u212a.txt", "caf\xc9.txt", "Ω.md"})
        file(n);
    fs::current_path(root_);
    expectSearches({
        {"épilogue/*.txt", {"Ch2.TXT", "ch1.txt"}},
        {"ÉPILOGUE\\CH?.TXT", {"Ch2.TXT", "ch1.txt"}},
        {"οδος.*", {"ΟΔΟΣ.txt"}},
        {"ΟΔΟς.TXT", {"ΟΔΟΣ.txt"}},
        {"STRAẞE.MD", {"straße.md"}},
        {"K.TXT", {"\u212a.txt"}},
        {"k*", {"\u212a.txt"}},
        {"CAF\xc9.TXT", {"caf\xc9.txt"}},
        {"CAF\xe9.TXT", {}},
        {"ω.*", {"Ω.md"}},
        {"STRASSE.MD", {}},
    });
}

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// "*" and literal characters only, ignoring ASCII case, by trying every split.
bool plainGlob(std::string_view pat, std::string_view name) {
    if (pat.empty()) return name.empty();
    if (pat[0] == '*') {
        for (size_t i = 0; i <= name.size(); ++i)
            if (plainGlob(pat.substr(1), name.substr(i))) return true;
        return false;
    }
    return !name.empty() && lowerAscii(pat[0]) == lowerAscii(name[0]) &&
           plainGlob(pat.substr(1), name.substr(1));
}

}  // namespace

// Random names (high bytes among them) and patterns of "*" and literals: the search hands out
// exactly the names the rules match, in byte order.
TEST_F(DosFs, SearchOfRandomNamesAgreesWithThePlainRules) {
    std::mt19937 gen(5);
    const std::vector<std::string> letters = {"a", "A", "b", "B", ".", "x", "é", "\xff", "_"};
    auto pick = [&](const std::vector<std::string>& from, size_t most) {
        std::string s;
        for (size_t n = 1 + gen() % most; n > 0; --n) s += from[gen() % from.size()];
        return s;
    };
    std::set<std::string> names;
    for (int i = 0; i < 300; ++i) {
        // Some share long starts, so that the order is decided by later bytes.
        const std::string n = (i % 3 == 0   ? ""
                               : i % 3 == 1 ? "Letter_00"
                                            : "Letter_00_long_shared_part_") +
                              pick(letters, 9);
        if (n[0] != '.' && names.insert(n).second) file(n);
    }
    dos::testing::mountDrive(3, root_.string());
    std::vector<std::string> patternLetters = letters;
    patternLetters.insert(patternLetters.end(), {"*", "*", ".*"});
    for (int round = 0; round < 300; ++round) {
        const std::string pattern = pick(patternLetters, 5);
        std::vector<std::string> expected;  // std::set is in byte order already
        for (const std::string& n : names) {
            const bool noDot = n.find('.') == std::string::npos;
            const bool dotStar = pattern.ends_with(".*") && noDot &&
                                 plainGlob(pattern.substr(0, pattern.size() - 2), n);
            // Dots at the end stand for an empty extension.
            const bool dotEnd = pattern.ends_with(".") && noDot &&
                                plainGlob(pattern.substr(0, pattern.find_last_not_of('.') + 1), n);
            if (plainGlob(pattern, n) || dotStar || dotEnd) expected.push_back(n);
        }
        ASSERT_EQ(search("D:\\" + pattern), expected) << pattern;
    }
}

// A name without wildcards is looked up in the directory's index: the same names as matching
// it against every entry, for case variants, dots at the end, high bytes and names not there.
TEST_F(DosFs, LookedUpNamesAgreeWithThePlainSearch) {
    std::mt19937 gen(11);
    const std::vector<std::string> letters = {"a", "A", "b", "B", ".", "é", "É", "\xff", "-"};
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string n;
        for (size_t k = 1 + gen() % 5; k > 0; --k) n += letters[gen() % letters.size()];
        if (n[0] != '.' && !fs::exists(root_ / n)) {
            file(n);
            names.push_back(n);
        }
    }
    fs::create_directory(root_ / "AB");  // directories are never matches
    dos::testing::mountDrive(3, root_.string());
    for (int round = 0; round < 600; ++round) {
        std::string wanted = names[gen() % names.size()];
        for (char& c : wanted)
            if (gen() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (round % 4 == 1) wanted += ".";
        if (round % 4 == 2) wanted += letters[gen() % letters.size()];
        if (round % 9 == 0) wanted = "ab";
        dos::testing::lookUpPlainNames(false);
        const std::vector<std::string> plain = search("D:\\" + wanted);
        dos::testing::lookUpPlainNames(true);
        ASSERT_EQ(search("D:\\" + wanted), plain) << wanted;
    }
}

// A directory is read once however many searches and name lookups use it, and read again once
// it has changed; one changed so recently that a later change could keep its time is read each
// time it is used.
TEST_F(DosFs, DirectoryIsReadOnceUntilItChanges) {
    for (int k = 0; k < 50; ++k) file("docs/f" + std::to_string(k) + ".txt");
    dir("docs/Sub");
    auto setTime = [&](const fs::path& d, time_t sec) {
        const timespec t[2] = {{sec, 0}, {sec, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), t, 0), 0);
    };
    setTime(root_, ::time(nullptr) - 100);
    setTime(root_ / "docs", ::time(nullptr) - 100);
    fs::current_path(root_);
    const long before = dos::testing::directoryReads();
    for (int k = 0; k < 50; ++k)
        ASSERT_EQ(search("DOCS\\F" + std::to_string(k) + ".TXT").size(), 1u) << k;
    EXPECT_EQ(search("DOCS\\*.TXT").size(), 50u);
    EXPECT_EQ(dos::chdir("DOCS\\SUB"), 0);  // found in the same listing
    EXPECT_EQ(dos::chdir(root_.c_str()), 0);
    // The root once (DOCS is found case-insensitively), docs once.
    EXPECT_EQ(dos::testing::directoryReads() - before, 2);

    file("docs/new.txt");
    EXPECT_EQ(search("DOCS\\NEW.TXT"), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(dos::testing::directoryReads() - before, 3);
    fs::remove(root_ / "docs" / "f7.txt");
    EXPECT_TRUE(search("DOCS\\F7.TXT").empty());

    setTime(root_ / "docs", ::time(nullptr) + 100);
    const long now = dos::testing::directoryReads();
    search("DOCS\\*.TXT");
    search("DOCS\\*.TXT");
    EXPECT_EQ(dos::testing::directoryReads() - now, 2);
}

// Every match of a search as the directory it was found in shows it, then its name.
std::vector<std::string> paths(const std::string& wanted,
                               const std::vector<std::string>& exclude = {}) {
    Collect c;
    walk::Settings s;
    s.exclude = exclude;
    walk::walkPatterns({wanted}, s, c);
    return c.paths;
}

// "**" over a tree: zero, one and several levels; hidden directories and a linked one left out
// unless named; mixed case; a directory reached in two ways searched once.
TEST_F(DosFs, DoubleStarMatchesAnyDepthOfDirectories) {
    for (const char* f :
         {"top.txt", "A2/four.txt", "a/one.txt", "a/file.md", "a/b/two.txt", "a/b/c/three.TXT",
          ".hid/h.txt", "a/.git/g.txt", "d/x/e.txt", "d/x/x/f.txt"})
        file(f);
    fs::create_directory_symlink("a", root_ / "lnk");
    fs::create_directory_symlink(root_, root_ / "a" / "b" / "loop");
    fs::current_path(root_);
    using V = std::vector<std::string>;
    const V all = {"top.txt",         "A2/four.txt", "a/one.txt",  "a/b/two.txt",
                   "a/b/c/three.TXT", "d/x/e.txt",   "d/x/x/f.txt"};
    struct Case {
        const char* wanted;
        V paths;
    } cases[] = {
        {"**\\*.TXT", all},
        {"**\\**\\*.TXT", all},
        {"**/*.txt", all},
        {"A\\**\\*.TXT", {"a/one.txt", "a/b/two.txt", "a/b/c/three.TXT"}},
        {"a/**/b/*.*", {"a/b/two.txt"}},
        {"**\\C\\*.*", {"a/b/c/three.TXT"}},
        {"D\\**\\X\\**\\*.TXT", {"d/x/e.txt", "d/x/x/f.txt"}},
        {"A\\**", {"a/file.md", "a/one.txt", "a/b/two.txt", "a/b/c/three.TXT"}},
        {".HID\\**\\*.TXT", {".hid/h.txt"}},
        {"**\\.GIT\\*.*", {"a/.git/g.txt"}},
        {"LNK\\**\\T*.TXT", {"lnk/b/two.txt", "lnk/b/c/three.TXT"}},
        {"**\\*.XYZ", {}},
        {"NONE\\**\\*.*", {}},
        {"**\\NONE\\*.*", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(paths(c.wanted), c.paths) << c.wanted;
    EXPECT_EQ(paths(dosRoot() + "\\A\\**\\*.MD"), V{root_.string() + "/a/file.md"});

    // Each match is opened from the directory the walk holds.
    Collect c;
    std::string got;
    c.during = [&](const walk::Match& m) {
        EXPECT_TRUE(m.deep);
        ASSERT_EQ(dos::chdirRef(m.dir), 0);
        const int fd = dos::openFile(m.name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        char buffer[4] = {};
        EXPECT_EQ(::read(fd, buffer, sizeof buffer), 1);
        got = buffer;
        ::close(fd);
    };
    walk::walkPatterns({"**\\THREE.TXT"}, walk::Settings{}, c);
    EXPECT_EQ(got, "x");
}

// Excluded names and paths are neither matched nor, for directories, entered.
TEST_F(DosFs, ExcludedNamesAndPathsAreLeftOut) {
    for (const char* f : {"top.txt", "a/one.txt", "a/file.md", "a/b/two.txt", "a/b/c/three.TXT",
                          "build/out.txt", "src/build/gen.txt"})
        file(f);
    fs::current_path(root_);
    using V = std::vector<std::string>;
    struct Case {
        const char* wanted;
        V exclude;
        V paths;
    } cases[] = {
        {"**\\*.TXT", {"b"}, {"top.txt", "a/one.txt", "build/out.txt", "src/build/gen.txt"}},
        {"**\\*.TXT", {"BUILD"}, {"top.txt", "a/one.txt", "a/b/two.txt", "a/b/c/three.TXT"}},
        {"**\\*.TXT", {"one.txt", "t*"}, {"build/out.txt", "src/build/gen.txt"}},
        {"**\\*.TXT",
         {"build/*"},
         {"top.txt", "a/one.txt", "a/b/two.txt", "a/b/c/three.TXT", "src/build/gen.txt"}},
        {"**\\*.TXT", {"a\\b\\c", "**/build"}, {"top.txt", "a/one.txt", "a/b/two.txt"}},
        {"**\\*.TXT",
         {"A/*.TXT"},
         {"top.txt", "a/b/two.txt", "a/b/c/three.TXT", "build/out.txt", "src/build/gen.txt"}},
        {"A\\**\\*.TXT", {"b/c"}, {"a/one.txt", "a/b/two.txt"}},
        {"A\\*.*", {"*.md"}, {"a/one.txt"}},
        {"A\\B\\**\\*.*", {"b"}, {"a/b/two.txt", "a/b/c/three.TXT"}},
    };
    for (const Case& c : cases) EXPECT_EQ(paths(c.wanted, c.exclude), c.paths) << c.wanted;
}

TEST_F(DosFs, SearchResolvesDirectoryCaseAndKeepsItsSnapshot) {
    file("Notes/one.txt");
    file("Notes/two.txt");
    dos::testing::mountDrive(3, root_.string());
    ASSERT_EQ(dos::chdir("D:\\NOTES"), 0);

    // Drive and directory changes and new files do not disturb a running search.
    Collect c;
    c.during = [&](const walk::Match& m) {
        if (m.name != "one.txt") return;
        dos::setdisk(3);
        ASSERT_EQ(dos::chdir("\\"), 0);
        file("Notes/three.txt");
    };
    walk::walkPatterns({"D:\\NOTES\\*.TXT"}, walk::Settings{}, c);
    EXPECT_EQ(c.names, (std::vector<std::string>{"one.txt", "two.txt"}));

    // Relative to the drive's current directory.
    ASSERT_EQ(dos::chdir("notes"), 0);
    EXPECT_EQ(search("D:*.TXT"), (std::vector<std::string>{"one.txt", "three.txt", "two.txt"}));
}

// The walk's steps for one match: select its drive, change to its directory, open it by name,
// then restore the starting drive and directory.
std::string visit(const std::string& drive, const std::string& dir, const std::string& name,
                  int defaultDrive, const std::string& defaultDirName) {
    if (!drive.empty()) dos::setdisk(drive[0] - 'A');
    if (!dir.empty()) dos::chdir(dir.c_str());
    std::string text;
    if (dos::Stream* s = dos::fopen(name.c_str(), "r")) {
        text = dos::testing::streamBytes(s);
        dos::fclose(s);
    }
    dos::setdisk(defaultDrive);
    dos::chdir(defaultDirName.c_str());
    return text;
}

TEST_F(DosFs, WalkOnAnotherDriveWithAbsoluteDirectory) {
    dir("c");
    file("d/DATA/a.txt", "A");
    file("d/DATA/b.txt", "B");
    dos::testing::mountDrive(3, (root_ / "d").string());
    ASSERT_EQ(dos::chdir((dosRoot() + "\\C").c_str()), 0);
    const std::string defaultDirName = "\\" + curdir(3);

    std::string drive, dir;
    dos::fnsplit("D:\\DATA\\*.TXT", &drive, &dir, nullptr, nullptr);
    dir.pop_back();
    std::string texts;
    Collect c;
    c.during = [&](const walk::Match& m) { texts += visit(drive, dir, m.name, 2, defaultDirName); };
    walk::walkPatterns({"D:\\DATA\\*.TXT"}, walk::Settings{}, c);
    EXPECT_EQ(texts, "AB");
    EXPECT_EQ(dos::getdisk(), 2);
    EXPECT_EQ(fs::current_path(), root_ / "c");
    EXPECT_EQ(curdir(4), "DATA");
}

TEST_F(DosFs, WalkOnAnotherDriveWithRelativeDirectory) {
    file("d/SUB/a.txt", "A");
    file("d/SUB/b.txt", "B");
    file("d/b.txt", "root");
    dos::testing::mountDrive(3, (root_ / "d").string());
    ASSERT_EQ(dos::chdir(dosRoot().c_str()), 0);
    const std::string defaultDirName = "\\" + curdir(3);

    std::vector<std::string> texts;
    std::vector<std::string> dirs;
    Collect c;
    c.during = [&](const walk::Match& m) {
        texts.push_back(visit("D:", "SUB", m.name, 2, defaultDirName));
        dirs.push_back(curdir(4));
    };
    walk::walkPatterns({"D:SUB\\*.TXT"}, walk::Settings{}, c);
    // The first match moves D: into SUB; the later change into SUB fails and D: stays there.
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(dirs, (std::vector<std::string>{"SUB", "SUB"}));
    EXPECT_EQ(fs::current_path(), root_);
}

// Rules given per directory entered: each directory's rules come from its parent's, files and
// directories they leave out are neither handed out nor entered, and a name given without
// wildcards is taken whatever they say.
TEST_F(DosFs, RulesOfEachDirectoryLeaveEntriesOut) {
    for (const char* f :
         {"a.txt", "skip.txt", "sub/b.txt", "sub/skip.txt", "out/c.txt", "sub/deeper/d.txt"})
        file(f);
    fs::current_path(root_);
    // Leaves out "skip.txt" everywhere and "out" at the top; remembers what it was asked.
    struct Rules final : walk::DirectoryRules {
        int depth;
        explicit Rules(int d) : depth(d) {}
        bool leavesOut(std::string_view name, bool directory) const override {
            return name == "skip.txt" || (directory && depth == 0 && name == "out");
        }
    };
    struct Book final : walk::Rulebook {
        std::vector<std::string> entered;
        std::shared_ptr<const walk::DirectoryRules> enter(
            const std::shared_ptr<const walk::DirectoryRules>& parent, bool top,
            const dos::DirRef& dir, std::string_view below) override {
            EXPECT_GE(dos::descriptorOf(dir), 0);
            EXPECT_EQ(top, parent == nullptr) << below;
            const int depth = parent ? static_cast<const Rules&>(*parent).depth + 1 : 0;
            entered.push_back(std::string(below) + (top ? " top" : ""));
            return std::make_shared<Rules>(depth);
        }
    };
    struct Case {
        const char* wanted;
        std::vector<std::string> paths, entered;
    } cases[] = {
        {"**", {"a.txt", "sub/b.txt", "sub/deeper/d.txt"}, {" top", "sub/", "sub/deeper/"}},
        {"sub/*.txt", {"sub/b.txt"}, {" top"}},
        {"skip.txt", {"skip.txt"}, {}},  // taken as named: no rules looked for
        {"out/*.*", {"out/c.txt"}, {" top"}},
    };
    for (const Case& c : cases) {
        Book book;
        walk::Settings s;
        s.rules = &book;
        Collect got;
        walk::walkPatterns({c.wanted}, s, got);
        EXPECT_EQ(got.paths, c.paths) << c.wanted;
        EXPECT_EQ(book.entered, c.entered) << c.wanted;
    }
}

}  // namespace
