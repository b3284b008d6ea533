/*
 * Holds the ignore rules of the directory walk against the behaviour of git. Tables of fixed cases
 * check the pattern matcher, the line parser and the choice of the last matching rule without
 * touching the disk. The GitTree tests then build a real work tree in a temporary directory, walk
 * it through a Filter and compare the files kept with those git ls-files lists, at the end for
 * random trees. They need a git command on the path, and they point HOME into the temporary
 * directory before git first runs, so that the user's own settings have no part in the result.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "walk/ignore.h"

namespace fs = std::filesystem;
using walk::ignore::DirectoryPtr;
using walk::ignore::Filter;
using walk::ignore::Verdict;

namespace {

TEST(IgnoreWildmatch, MatchesAsGitDoes) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"*.log", "a.log", true},
        {"*.log", "d/a.log", false},  // "*" never takes a "/"
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"**/x", "x", true},  // "**/" may take no directory
        {"**/x", "a/b/x", true},
        {"**/x", "ax", false},
        {"a/**", "a/b/c", true},
        {"a/**", "a", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a**b", "a/b", false},  // "**" not between slashes is "*"
        {"a**b", "axxb", true},
        {"a/*/b", "a/x/b", true},
        {"a/*/b", "a/x/y/b", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "bx", false},
        {"[^a-c]x", "dx", true},
        {"[]]", "]", true},  // "]" first is a member
        {"[a-]", "-", true},
        {"[[:digit:]]*", "7z", true},
        {"[[:upper:]]", "a", false},
        {"[[:bogus:]]", "a", false},  // no such class: matches nothing
        {"[abc", "a", false},         // unclosed: matches nothing
        {"[[:alpha]", "[", true},     // no ":]": a plain "["
        {"[/]", "/", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\", "a", false},  // a "\" at the end matches nothing
        {"\\#x", "#x", true},
        {"*", "", true},
        {"?", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk::ignore::wildmatch(c.pattern, c.text), c.match)
            << c.pattern << " " << c.text;
    // Folded case as core.ignorecase has it: a letter written after "\" or in a set keeps its
    // case, a range is tried in both.
    EXPECT_TRUE(walk::ignore::wildmatch("*.LOG", "a.log", true));
    EXPECT_FALSE(walk::ignore::wildmatch("*.LOG", "a.log", false));
    // "b" is not between "A" and "C" as it stands; it matches because the range is also tried with
    // "B".
    EXPECT_TRUE(walk::ignore::wildmatch("[A-C]", "b", true));
    // The table expects this set to refuse "a" without folding; with folding a lower-case letter
    // passes too.
    EXPECT_TRUE(walk::ignore::wildmatch("[[:upper:]]", "b", true));
}

TEST(IgnoreRules, LinesAsGitReadsThem) {
    // Of the 15 lines the comment, the empty line and the lone "!" give no rule, which leaves the
    // 12 below. The BOM has to go, or the first pattern would not be "one", and the last line
    // counts although no newline ends it.
    const walk::ignore::RuleFile f = walk::ignore::parseRules(
        "\xEF\xBB\xBF"
        "one\n"
        "# comment\n"
        "\n"
        "\\#hash\n"
        "!keep\n"
        "\\!bang\n"
        "dir/\n"
        "/anchored\n"
        "a/b\n"
        "trail   \n"
        "esc\\ \n"
        "cr\r\n"
        "*.end\n"
        "!\n"
        "last",
        "sub/");
    struct Want {
        const char* pattern;
        // The "!" and the slash at the end become flags and leave the pattern; a slash in front
        // stays in it. anyLevel holds when no slash is left but that final one, so "dir/" matches
        // at any depth while "/anchored" and "a/b" are tied to the directory of the file. endsWith
        // is set here for "*.end", a star followed by plain text.
        bool negative, dirOnly, anyLevel, endsWith;
    };
    const std::vector<Want> want = {
        {"one", false, false, true, false},    {"\\#hash", false, false, true, false},
        {"keep", true, false, true, false},    {"\\!bang", false, false, true, false},
        {"dir", false, true, true, false},     {"/anchored", false, false, false, false},
        {"a/b", false, false, false, false},   {"trail", false, false, true, false},
        {"esc\\ ", false, false, true, false}, {"cr", false, false, true, false},
        {"*.end", false, false, true, true},   {"last", false, false, true, false},
    };
    // ASSERT, because the loop indexes both lists with the same i and a shorter f.rules would be
    // read past its end.
    ASSERT_EQ(f.rules.size(), want.size());
    EXPECT_EQ(f.base, "sub/");
    for (size_t i = 0; i < want.size(); ++i) {
        const walk::ignore::Rule& r = f.rules[i];
        EXPECT_EQ(r.pattern, want[i].pattern);
        EXPECT_EQ(r.negative, want[i].negative) << r.pattern;
        EXPECT_EQ(r.dirOnly, want[i].dirOnly) << r.pattern;
        EXPECT_EQ(r.anyLevel, want[i].anyLevel) << r.pattern;
        EXPECT_EQ(r.endsWith, want[i].endsWith) << r.pattern;
    }
}

TEST(IgnoreRules, LastMatchingRuleOfAFileDecides) {
    const auto f = walk::ignore::parseRules(
        "*.log\n!keep.log\n/top\nbuild/\ndoc/*.tmp\ndoc/b**/h\n/top**\n", "sub/");
    struct Case {
        const char* path;
        bool isDir;
        // None says that no rule matched, Kept that a "!" rule had the last word: "sub/keep.log"
        // matches "*.log" first and then "!keep.log", so it is Kept.
        Verdict v;
    };
    const Case cases[] = {
        {"sub/a.log", false, Verdict::Ignored},
        {"sub/x/y/a.log", false, Verdict::Ignored},
        {"sub/keep.log", false, Verdict::Kept},
        {"sub/top", false, Verdict::Ignored},
        {"sub/x/top", false, Verdict::None},  // anchored to the file's directory
        {"sub/build", true, Verdict::Ignored},
        {"sub/build", false, Verdict::None},  // directories only
        {"sub/doc/a.tmp", false, Verdict::Ignored},
        {"sub/x/doc/a.tmp", false, Verdict::None},
        // A "**" right after the literal start of a path takes directories, as in git.
        {"sub/doc/bx/y/h", false, Verdict::Ignored},
        {"sub/topic/z/f", false, Verdict::Ignored},
    };
    for (const Case& c : cases) {
        const std::string_view path = c.path;
        // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the name would
        // be the whole path.
        const std::string_view name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(walk::ignore::match(f, path, name, c.isDir, false), c.v) << c.path;
    }
}

// A temporary git work tree, with git's settings taken from nowhere but the tree itself (HOME
// points into the temporary directory).
class GitTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X in place, so the string has to be writable.
        std::string t = (fs::temp_directory_path() / "wm-ignore-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        top_ = fs::canonical(t);
        root_ = top_ / "tree";
        // The home directory lies beside the tree, not in it, or its files would turn up in the
        // listings as untracked.
        fs::create_directories(top_ / "home");
        // Both values are saved before the calls below overwrite them.
        savedHome_ = getenvOr("HOME");
        savedXdg_ = getenvOr("XDG_CONFIG_HOME");
        ::setenv("HOME", (top_ / "home").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        fs::create_directories(root_);
        git("init -q");
    }
    // Runs after a failed ASSERT in a test body too, so the variables and the disk are put back in
    // that case as well.
    void TearDown() override {
        restore("HOME", savedHome_);
        restore("XDG_CONFIG_HOME", savedXdg_);
        fs::remove_all(top_);
    }
    // Returns a copy, since a later setenv may invalidate the pointer from getenv, and keeps an
    // unset variable apart from an empty one.
    static std::optional<std::string> getenvOr(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
    void file(const fs::path& rel, const std::string& text = "x\n") {
        fs::create_directories((root_ / rel).parent_path());
        // The unnamed stream closes at the end of the statement, so the text is on disk before git
        // or the walk reads it. An existing file is overwritten.
        std::ofstream(root_ / rel, std::ios::binary) << text;
    }
    // args goes through the shell, so callers quote names with spaces or stars themselves. A
    // failed ASSERT here returns from this function, not from the test that called it.
    void git(const std::string& args) {
        const std::string cmd = "git -C '" + root_.string() + "' " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The files git lists as tracked or untracked and not ignored, below dir.
    std::vector<std::string> gitFiles(const fs::path& dir = {}) {
        // With -z the names come as they are, ended by a zero byte, where git would otherwise
        // quote unusual ones. Because of -C they are relative to dir, as those of kept() are.
        const std::string cmd = "git -C '" + (root_ / dir).string() +
                                "' ls-files -z --cached --others --exclude-standard";
        std::vector<std::string> out;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string name;
        // c is an int so that the byte 0xFF is not taken for EOF.
        for (int c; (c = std::fgetc(p)) != EOF;) {
            if (c != 0) {
                name += static_cast<char>(c);
                continue;
            }
            out.push_back(name);
            name.clear();
        }
        ::pclose(p);
        // git lists in its own order and readdir in none, so both sides are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every file below dir that the filter keeps, walked as the program walks.
    std::vector<std::string> kept(const fs::path& dir = {}) {
        // A new Filter for each call, so that nothing read before a change of rules or settings
        // can carry over.
        Filter filter;
        const int fd = ::open((root_ / dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<std::string> out;
        collect(filter, filter.at(fd), fd, "", out);
        ::close(fd);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Asks the filter about an entry before going into it, so nothing below an ignored directory
    // is seen. A directory that holds a tracked file must therefore not be reported as ignored: in
    // the precedence test "vendor/" is excluded, yet the walk has to enter it to find the tracked
    // lib.c, and other.c is then left out by itself.
    static void collect(Filter& filter, const DirectoryPtr& d, int fd, const std::string& rel,
                        std::vector<std::string>& out) {
        // closedir also closes the descriptor given to fdopendir, and fd is still needed for the
        // calls below, hence the dup. The names are read to the end first, so no listing stays
        // open during the recursion.
        DIR* listing = ::fdopendir(::dup(fd));
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(listing))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(listing);
        for (const std::string& name : names) {
            struct stat st;
            // A symbolic link is taken as itself, so a link to a directory is listed like a file
            // and not entered, as git does.
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const bool isDir = S_ISDIR(st.st_mode);
            // d is null outside a work tree, and then nothing is filtered.
            if (d && d->ignored(name, isDir)) continue;
            if (!isDir) {
                out.push_back(rel + name);
                continue;
            }
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (name == ".git" && !d) {
                ::close(sub);  // outside a work tree nothing is left out, but not git's own
                continue;
            }
            // sub has to stay open until the recursion returns, since the entries below are opened
            // relative to it.
            collect(filter, filter.below(d, name, sub), sub, rel + name + "/", out);
            ::close(sub);
        }
    }
    fs::path top_, root_;
    std::optional<std::string> savedHome_, savedXdg_;
};

// From strongest to weakest: the index, a deeper .gitignore, one higher up, .git/info/exclude, the
// user's ignore file. Within one file the later rule wins, so "!deep/keep.log" undoes "*.log".
TEST_F(GitTree, PrecedenceOfTheFilesAndTheirRules) {
    file(".gitignore", "*.log\nbuild/\n/only-top\n!deep/keep.log\n");
    file("a.log");
    file("only-top");
    file("src/only-top");  // anchored rules hold in their own directory only
    file("src/b.log");
    file("src/.gitignore", "!b.log\n");  // a deeper file overrides
    file("build/out.c");
    file("build/.gitignore", "!out.c\n");  // nothing comes back below an ignored directory
    file("src/build/x");                   // "build/" holds at any depth
    file("build.c");                       // and for directories only
    file("deep/keep.log");
    file("notes/a.tmp");
    file("notes/a.txt");
    file("notes/b.bak");
    file("tracked.log");
    file("vendor/lib.c");
    file("vendor/other.c");
    fs::create_directories(root_ / ".git" / "info");
    std::ofstream(root_ / ".git" / "info" / "exclude") << "*.tmp\nvendor/\n";
    fs::create_directories(top_ / "home" / ".config" / "git");
    // "!*.tmp" has no effect: info/exclude ranks higher and has already excluded notes/a.tmp.
    // notes/b.bak is matched by this file alone.
    std::ofstream(top_ / "home" / ".config" / "git" / "ignore") << "*.bak\n!*.tmp\n";
    // Without -f git refuses to add ignored paths.
    git("add -f tracked.log vendor/lib.c");  // what git tracks is never left out
    const std::vector<std::string> want = {".gitignore",   "build.c",        "deep/keep.log",
                                           "notes/a.txt",  "src/.gitignore", "src/b.log",
                                           "src/only-top", "tracked.log",    "vendor/lib.c"};
    // The list written by hand is checked against git first, so a mistake in it shows before the
    // filter is blamed.
    EXPECT_EQ(gitFiles(), want);
    EXPECT_EQ(kept(), want);
    // Entered below the root, the rules of the directories above still hold.
    EXPECT_EQ(kept("src"), (std::vector<std::string>{".gitignore", "b.log", "only-top"}));
    // Starting inside an ignored directory changes nothing: "!out.c" in build/.gitignore does not
    // bring the file back.
    EXPECT_EQ(kept("build"), std::vector<std::string>{});
    EXPECT_EQ(kept("vendor"), std::vector<std::string>{"lib.c"});
}

TEST_F(GitTree, SettingsOfTheRepository) {
    file(".gitignore", "*.LOG\n");
    file("a.log");
    file("b.LOG");
    fs::create_directories(top_ / "xdg" / "git");
    std::ofstream(top_ / "xdg" / "git" / "ignore") << "b*\n";
    ::setenv("XDG_CONFIG_HOME", (top_ / "xdg").c_str(), 1);
    EXPECT_EQ(kept(), gitFiles());
    EXPECT_EQ(kept(), (std::vector<std::string>{".gitignore", "a.log"}));
    git("config core.ignorecase true");
    // Names a file that does not exist, which means no user rules, and takes the place of the one
    // under XDG_CONFIG_HOME.
    git("config core.excludesFile '" + (top_ / "none").string() + "'");
    EXPECT_EQ(kept(), gitFiles());
    EXPECT_EQ(kept(), (std::vector<std::string>{".gitignore"}));
    file("c.txt");
    git("config core.ignorecase false");
    EXPECT_EQ(kept(), gitFiles());
    EXPECT_EQ(kept(), (std::vector<std::string>{".gitignore", "a.log", "c.txt"}));
}

TEST_F(GitTree, OutsideAWorkTreeNothingIsLeftOut) {
    Filter filter;
    // An O_PATH descriptor cannot be read from, so at() has to manage with one that serves just
    // for lookups.
    const int fd = ::open(top_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(filter.at(fd), nullptr);
    ::close(fd);
}

// Random trees with random nested rules, held against git's own listing, from the root and from
// a directory below it.
TEST_F(GitTree, RandomTreesAsGitListsThem) {
    // The seed is fixed, so a failing round comes back on the next run with the same standard
    // library.
    std::mt19937 rng(20270103);
    auto pick = [&](const std::vector<std::string>& from) {
        // from must not be empty, or size() - 1 would wrap around.
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    auto chance = [&](int percent) {
        // Draws 0 to 99, so chance(25) is true for 0 to 24.
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    // No name is in both dirs and files, so a path cannot be needed as a file and as a directory
    // in the same tree.
    const std::vector<std::string> dirs = {"a", "b", "build", "Doc", "x y", "a b"};
    const std::vector<std::string> files = {"f.txt", "g.log", "Main.c", "h",  "sp ace", "#x",
                                            "!y",    "bx",    "a.LOG",  "z~", "[ab]",   "q*"};
    // Besides plain names and globs there are escaped specials for "#x", "!y", "[ab]" and "q*",
    // and broken patterns such as "[a" and a "\" at the end.
    const std::vector<std::string> names = {
        "f.txt", "*.log",        "*.LOG", "Main.c", "h",     "b*",   "?",        "[a-c]*",
        "[!a]*", "[^b]",         "M*",    "*.[ch]", "\\#x",  "\\!y", "sp\\ ace", "sp ace",
        "z~",    "*~",           "build", "Doc",    "x y",   "a",    "b",        "\\[ab]",
        "q\\*",  "[[:upper:]]*", "*",     "a b",    "**",    "a**",  "**g*",     "*/*",
        "h\\",   "[a",           "[]b]*", "**/**",  "b**/h", "a/**b"};
    auto rule = [&]() {
        std::string r;
        if (chance(25)) r += "!";
        if (chance(20)) r += "/";
        if (chance(15)) r += "**/";
        if (chance(25)) r += pick(dirs) + "/";
        if (chance(10)) r += "*/";
        r += pick(names);
        if (chance(8)) r += "/**";
        if (chance(20)) r += "/";
        if (chance(10)) r += "  ";
        if (chance(5)) r = "#" + r;
        return r;
    };
    for (int round = 0; round < 40; ++round) {
        // Takes .git along with the files, so index, settings and info/exclude start afresh in the
        // round.
        fs::remove_all(root_);
        fs::create_directories(root_);
        git("init -q");
        // The empty string stands for the root, which can so get a .gitignore like the other
        // directories.
        std::vector<std::string> made = {""}, paths;
        const int depth = 1 + round % 3;
        for (int i = 0; i < 12; ++i) {
            std::string d;
            for (int k = 0, n = std::uniform_int_distribution<int>(0, depth)(rng); k < n; ++k)
                d += pick(dirs) + "/";
            made.push_back(d);
            paths.push_back(d + pick(files));
            file(paths.back());
        }
        for (const std::string& d : made) {
            if (!chance(60)) continue;
            std::string text;
            for (int k = 0, n = std::uniform_int_distribution<int>(1, 5)(rng); k < n; ++k)
                text += rule() + "\n";
            // d is empty or ends in a slash. A directory drawn twice may be written twice, and
            // then the later rules replace the earlier ones.
            file(d + ".gitignore", text);
        }
        if (chance(30)) {
            fs::create_directories(root_ / ".git" / "info");
            std::ofstream(root_ / ".git" / "info" / "exclude") << rule() << "\n" << rule() << "\n";
        }
        if (chance(30)) git("config core.ignorecase true");
        // Tracked, whatever the rules say, in an index of each version (4 compresses the paths).
        if (chance(50)) {
            git("add -f -- '" + pick(paths) + "' '" + pick(paths) + "'");
            if (chance(30)) git("add -N -f -- '" + pick(paths) + "'");  // extended flags
            if (chance(50)) git("update-index --index-version 4");
        }
        ASSERT_EQ(kept(), gitFiles()) << "round " << round;
        const std::string sub = pick(made);
        // An empty sub is the root, which has just been compared.
        if (!sub.empty() && fs::is_directory(root_ / sub)) {
            ASSERT_EQ(kept(sub), gitFiles(sub)) << "round " << round << " below " << sub;
        }
    }
}

}  // namespace
