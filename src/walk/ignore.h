// What git ignores, for the walk: inside a git work tree a directory's entries are left out as
// git leaves them out of its untracked files (the .gitignore of the directory and of each one
// above it up to the work tree's root, then $GIT_DIR/info/exclude, then core.excludesFile; the
// last matching rule of the nearest file that has one decides; a directory left out is not
// entered, so nothing below it comes back, but a file git tracks is never left out). Entries
// named ".git" are always left out. Outside a work tree nothing is.
//
// The rules are compiled once per directory: the walk asks a Directory about each entry of its
// listing, and takes the Directory of a subdirectory from its parent's, with no path lookup.
// The index (the tracked paths) is read when a rule first matches; the repository's settings
// (core.ignorecase, core.excludesFile) through libgit2, loaded only when a settings file git
// reads names them or includes another. Not thread-safe: one Filter per walk.
#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "walk/walk.h"

namespace walk::ignore {

// git's wildcard match of a whole text: "*" and "?" never take a "/", "[...]" is a set of bytes
// (ranges, "!" or "^" to negate, "[:alpha:]" and the other POSIX classes), "\" takes the next
// character literally, and "**" between slashes (or at either end) takes any number of
// directories. foldCase: ASCII letters match either case, as with core.ignorecase.
bool wildmatch(std::string_view pattern, std::string_view text, bool foldCase = false);

// One line of an ignore file.
struct Rule {
    std::string pattern;    // without "!" and a trailing "/"
    size_t literal = 0;     // bytes before the first wildcard or "\"
    bool negative = false;  // "!": the path is not ignored
    bool dirOnly = false;   // a trailing "/": directories only
    bool anyLevel = false;  // no "/": matched against the name alone, at any depth
    bool endsWith = false;  // "*" and then no wildcard: matched by the name's end
    char last = 0;          // a plain character the pattern ends in: the text's last one
};

// The rules of one ignore file, in order, and the directory they are relative to: "" for the
// work tree's root, else its path there ending in "/".
struct RuleFile {
    std::string base;
    std::vector<Rule> rules;
};

// Parses an ignore file: a UTF-8 BOM at the start is skipped; lines end at LF (CR LF too);
// blank lines and lines starting with "#" are skipped; spaces at the end of a line are dropped
// unless escaped with "\".
RuleFile parseRules(std::string_view text, std::string base);

enum class Verdict { None, Ignored, Kept };
// The last rule of the file that matches: path is relative to the work tree's root (no trailing
// "/"), name its last component.
Verdict match(const RuleFile& file, std::string_view path, std::string_view name, bool isDir,
              bool foldCase);

namespace detail {
struct Tree;
}

// The rules that hold for the entries of one directory.
class Directory : public DirectoryRules {
  public:
    // Whether the entry `name` of this directory is left out (isDir: a directory itself, not a
    // link to one).
    bool ignored(std::string_view name, bool isDir) const;
    bool leavesOut(std::string_view name, bool directory) const override {
        return ignored(name, directory);
    }

  private:
    friend class Filter;
    std::shared_ptr<detail::Tree> tree_;
    std::shared_ptr<const Directory> parent_;
    std::shared_ptr<const RuleFile> own_;
    std::vector<const RuleFile*> chain_;  // nearest first (then the work tree's shared files)
    std::string path_;                    // below the work tree's root: "" or ending in "/"
    bool excluded_ = false;               // ignored itself: only the entries git tracks are kept
    // The rules that can match here, in the order they are tried; made when first needed.
    struct Active {
        const Rule* rule;
        const RuleFile* file;
    };
    mutable bool compiled_ = false;
    mutable bool anyPath_ = false;  // some of them have "/"
    mutable std::vector<Active> forFiles_, forDirectories_;
    void compile() const;
    bool tracked(std::string_view name, bool isDir) const;
    Verdict verdict(std::string_view name, bool isDir) const;
};

using DirectoryPtr = std::shared_ptr<const Directory>;

// The filter of one walk.
class Filter {
  public:
    Filter();
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // The rules of the directory open as dirFd (O_PATH is enough), found from its host path:
    // null when it is in no work tree (with onlyRoot, unless it is the root of one). Kept for
    // the walk by the directory's device and inode.
    DirectoryPtr at(int dirFd, bool onlyRoot = false);
    // The rules of the subdirectory `name` of parent, open as dirFd: a directory holding ".git"
    // starts a work tree of its own. Null when parent is.
    DirectoryPtr below(const DirectoryPtr& parent, std::string_view name, int dirFd);

  private:
    std::map<std::string, std::shared_ptr<detail::Tree>> trees_;  // by the root's host path
    std::map<std::pair<dev_t, ino_t>, DirectoryPtr> found_;
    // Set when GIT_DIR or GIT_WORK_TREE is: then the tree they name (null when they name
    // none) is the only one, and no ".git" is looked for above a directory.
    bool named_ = false;
    std::shared_ptr<detail::Tree> namedTree_;
    std::shared_ptr<detail::Tree> treeAt(const std::string& root);
    DirectoryPtr rootOf(const std::shared_ptr<detail::Tree>& tree, int rootFd);
    // The rules of the directory names[n-1]/.../names[0] below the root of tree, open as rootFd.
    DirectoryPtr down(const std::shared_ptr<detail::Tree>& tree, int rootFd,
                      const std::vector<std::string>& names);
};

// What git ignores, for the walk (Settings::rules): each directory's rules are taken from those
// of the directory it was entered from, and found from its path where a search starts.
class WorkTreeRules : public Rulebook {
  public:
    std::shared_ptr<const DirectoryRules> enter(const std::shared_ptr<const DirectoryRules>& parent,
                                                bool top, const dos::DirRef& dir,
                                                std::string_view below) override;

  private:
    Filter filter_;
};

}  // namespace walk::ignore
