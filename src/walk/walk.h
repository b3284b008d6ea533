// The walk over file patterns: every ordinary file that each pattern matches, in order, handed
// to whoever drives it. It calls no screen and reads no key.
//
// A mode drives it by implementing walk::Visitor and calling walk::walkPatterns:
//
//     struct Counting : walk::Visitor {
//         void pattern(const walk::Pattern& p) override {}  // before its search starts
//         void match(const walk::Match& m) override {
//             // m.name in the directory m.dir (dos::openReadIn), shown as m.path()
//         }
//         void noMatch(const walk::Pattern& p) override {}  // walk::noMatchMessage(p.given)
//         void unreadable(const std::string& where, int error) override {}
//     };
//     walk::Settings settings;
//     settings.exclude = options.exclude;            // --exclude
//     walk::leaveOut(settings, statsFile);           // never handed out: the log being written
//     settings.rules = &gitignore;                   // rules per directory entered, if any
//     Counting mode;
//     for (const std::string& x : walk::walkPatterns(patterns, settings, mode))
//         /* say walk::unusedExcludeMessage(x) at the end */;
//
// Each pattern's search starts from the current drive and directory as they are then: a
// visitor that changes them in match() restores what it must before it returns (the screen run
// restores the starting drive and its directory after every match, as DOS programs did).
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace walk {

// A pattern as given (the command line's text) and what is searched for: a bare drive is its
// root ("C:" is "C:\*.*"), a directory ending in a separator its "*.*".
struct Pattern {
    std::string given;
    std::string searched;
    // Told with noMatch: the files the pattern matched that the rules (Settings::rules) left out.
    size_t ignored = 0;
};
std::string searchPattern(const std::string& given);

// One match: the entry `name` (never a path: open it in `dir`) of the directory `dir`, held
// open. `where` shows that directory before the name, "/" after each component: relative when
// the pattern was ("", "notes/", "../x/"), else absolute ("/usr/include/"; "D:/x/" on a drive
// other than C:). `deep`: found below a "**", so each match may be in a directory of its own.
// `upcoming`: the names after it in the same directory, each ended by a NUL (to read ahead); after
// a name given without wildcards, the names given next without wildcards in the same directory
// part (which the walk may find missing: a reader ahead takes only the one it reaches).
struct Match {
    const std::string& name;
    const dos::DirRef& dir;
    const std::string& where;
    bool deep;
    std::string_view upcoming;
    std::string path() const { return where + name; }
};

// What a mode implements to drive the walk.
class Visitor {
  public:
    virtual ~Visitor() = default;
    // A pattern's search is about to start.
    virtual void pattern(const Pattern& p) = 0;
    // Each match of the current pattern, in order: the files of a directory in byte order of
    // their names, those of a directory before those of its subdirectories.
    virtual void match(const Match& m) = 0;
    // The current pattern matched nothing.
    virtual void noMatch(const Pattern& p) = 0;
    // A directory of the search that could not be opened or read, shown as `where` shows it
    // (without the last "/"; "." for the working directory), with its errno.
    virtual void unreadable(const std::string& where, int error) = 0;
};

// Rules that leave entries of one directory out, as .gitignore files do.
class DirectoryRules {
  public:
    virtual ~DirectoryRules() = default;
    // Whether the entry `name` of this directory (a directory itself when `directory`) is left
    // out.
    virtual bool leavesOut(std::string_view name, bool directory) const = 0;
};

// Gives the rules of each directory the walk enters.
class Rulebook {
  public:
    virtual ~Rulebook() = default;
    // The rules in force in `dir`. `parent` holds those of the directory it was entered from
    // (null when that had none); `top` is set for the directory a pattern's search starts from,
    // which has no parent in the walk; `below` is dir's path below it ("" or ending in "/").
    // Null: nothing is left out there.
    virtual std::shared_ptr<const DirectoryRules> enter(
        const std::shared_ptr<const DirectoryRules>& parent, bool top, const dos::DirRef& dir,
        std::string_view below) = 0;
};

// A file by its device and inode.
struct FileId {
    dev_t dev;
    ino_t ino;
};

struct Settings {
    // Patterns of names and paths left out, files and directories alike (an excluded directory
    // is not entered): one without a separator is matched against each name, one with a
    // separator, component by component ("**" there taking zero or more components, a leading
    // "./" left out), against the path below the first "**" (or below the pattern's directory)
    // and against the path as Match::path shows it.
    std::vector<std::string> exclude;
    // Files never handed out, whatever name they are reached by.
    std::vector<FileId> leaveOut;
    // Rules per directory entered (null: none). They leave out what a wildcard or "**" would
    // take; a name the pattern gives without wildcards is taken.
    Rulebook* rules = nullptr;
};

// Leaves the file that a stream reads or writes out of the walk (nothing for a null stream or
// the printer).
void leaveOut(Settings& settings, const dos::Stream* stream);

// Every match of every pattern, in order, handed to the visitor. Returns the exclude patterns,
// as given, that left nothing out.
std::vector<std::string> walkPatterns(const std::vector<std::string>& patterns,
                                      const Settings& settings, Visitor& visitor);
// What is said of such a pattern: "--exclude 'X' matched nothing".
std::string unusedExcludeMessage(const std::string& pattern);

// What is said of a pattern that matched nothing, as wc says it: a name without wildcards
// that is missing or a directory, "NAME: No such file or directory" or "NAME: Is a directory", a
// FIFO, device or socket "NAME: not a regular file"; otherwise "no files match 'PATTERN'".
std::string noMatchMessage(const std::string& pattern);
// The same of a pattern as noMatch tells it; when the rules left out files it matched it says
// so: "no files match '*.log' (git ignores 3 that do; --no-ignore counts them)".
std::string noMatchMessage(const Pattern& p);

}  // namespace walk
