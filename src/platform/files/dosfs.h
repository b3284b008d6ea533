// Drives, directories and the directory search, served on the Linux file system.
// Drive C: (number 2) is the root of the file system and its current directory is the
// process's working directory. Once held open (by a search or curdirRef) it is this module's
// own: a search's repeated changes into its directory and back then need no system call, and
// the process's working directory follows when it is read (getcurdir, hostPath) or changed to
// a new path; a change made outside this module is no longer seen (tests: unmountAll).
// Tests may mount further letters on host directories.
// "\" and "/" both separate path components; every lookup resolves a component
// case-insensitively when no exact match exists.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace dos {

namespace detail {
struct Dir;
}

// A drive's directory held open: making it current again needs no lookup and no path, whatever
// its name.
struct DirRef {
    int drive = -1;
    std::shared_ptr<const detail::Dir> dir;
};

// Current drive, 0 = A.
int getdisk();
// Makes drive (0 = A) current if it exists; a missing drive leaves the current one.
// Returns the number of drive letters (26).
int setdisk(int drive);
// Current directory of a drive (0 = the current drive, 1 = A, ...), without drive letter and
// without leading backslash, components separated by "\"; empty for the root.
// Returns 0, or -1 when the drive does not exist.
int getcurdir(int drive, std::string& dir);
// Changes the current directory of the current drive (or of the drive the path names);
// a relative path is taken against it. Returns 0, or -1 leaving it unchanged.
// Within one search (from findfirst to the next findfirst) a path is resolved once from each
// starting directory: changing to the searched directory again costs no lookup.
int chdir(const char* path);
// The current directory of a drive (0 = the current drive, 1 = A, ...), held open; an empty
// reference when the drive does not exist.
DirRef curdirRef(int drive);
// Makes the directory the current one of its drive again. Returns 0, or -1.
int chdirRef(const DirRef& ref);

// fnsplit result flags.
enum { WILDCARDS = 1, EXTENSION = 2, FILENAME = 4, DIRECTORY = 8, DRIVE = 16 };
// Splits a path: drive is a letter and a colon or empty; dir is everything up to and including
// the last "\" or "/", or empty; name is the rest up to its last dot (all of "." and ".."),
// never cut to 8 characters; ext is that dot and all that follows it.
// Any output may be null. Returns the flags of the parts found.
int fnsplit(const char* path, std::string* drive, std::string* dir, std::string* name,
            std::string* ext);

namespace detail {
struct DeepSearch;
}

// The search block. ff_name holds the current match's name (no drive or directory).
struct ffblk {
    std::string ff_name;
    // The directory the match was found in, held open, and that directory as a path to show
    // before the name, with "/" between components and at the end: relative to the current
    // directory when the pattern was ("", "notes/", "../x/"), else absolute ("/usr/include/";
    // "D:/x/" on a drive other than C:).
    DirRef ff_dir;
    std::string ff_where;
    // The pattern holds "**": the matches are in several directories, each opened from ff_dir.
    bool ff_deep = false;
    // Search state: the names of the matches in the current directory, in order and each ended
    // by a NUL; where the next to hand out starts; the directories still to visit below a "**".
    std::string matches;
    size_t next = 0;
    std::shared_ptr<detail::DeepSearch> deep;
    // Directories below a "**" that could not be opened or read, as ff_where would show them
    // (without the last "/"), each with its errno: added by findfirst and findnext, emptied by
    // the caller, who reports them.
    std::vector<std::pair<std::string, int>> ff_unreadable;
};
// Ordinary files only (regular files and links to them; never directories, devices, FIFOs,
// sockets, or names starting with "."), matched case-insensitively with "*", "?" and a final
// ".*" that also matches a name without a dot; in byte order of their names.
// "**" as a whole directory component matches zero or more directories: the files of a directory
// come before those of its subdirectories, which are visited in byte order of their names, never
// through a symbolic link and never when the name starts with "." (a component that names such a
// directory is followed); "**" as the last component stands for "**\*.*". Each directory's files
// are handed out once per search.
// exclude: patterns (same wildcards and case rule) left out of the search, files and directories
// alike (an excluded directory is not entered); a pattern without a separator is matched against
// the name, one with a separator against the path below the first "**" (or below the pattern's
// directory), component by component, "**" there matching zero or more components.
// Returns 0 with the first match in blk->ff_name, or -1 when nothing matches.
int findfirst(const char* pattern, ffblk* blk, int attrib,
              const std::vector<std::string>& exclude = {});
// Next match: 0 and blk->ff_name, or -1 when there is no further match.
int findnext(ffblk* blk);

// Opens the file a DOS path names, with open(2) flags and mode: the directories are resolved as
// for chdir, then the last component, exactly when it exists and otherwise case-insensitively;
// a missing one is created as given (O_CREAT). With O_CREAT | O_EXCL a link to a missing file
// counts as absent: the file it names is created. Returns the descriptor, or -1 with errno.
int openFile(const char* dosPath, int flags, mode_t mode);

// What is said of a pattern that matched nothing, as wc says it: a name without wildcards
// that is missing or a directory, "NAME: No such file or directory" or "NAME: Is a directory", a
// FIFO, device or socket "NAME: not a regular file"; otherwise "no files match 'PATTERN'".
std::string noMatchMessage(const std::string& pattern);

// Opens the entry of exactly this name (one component, no case variant) in a directory held
// open, with open(2) flags. Uses no state of this module but the reference: safe on any thread.
// Returns the descriptor, or -1 with errno.
int openEntryIn(const DirRef& dir, const char* name, int flags);

// The host path that a DOS path names (drive, current directories and case resolved). A last
// component that does not exist is kept as given, so that a new file can be created there.
// Empty when the drive does not exist.
std::string hostPath(const char* dosPath);

}  // namespace dos

namespace dos::testing {
// Mounts drive (0 = A) on a host directory, with the root as its current directory.
void mountDrive(int drive, const std::string& hostDir);
// Removes every mounted drive and makes C: current, taking the process's working directory as
// C:'s current directory from now on.
void unmountAll();
// Complete reads of a directory's entries (searches and case-insensitive lookups) so far. A
// directory is read once, then again only when it has changed.
long directoryReads();
// A search without wildcards looks its name up (on, the default) or matches it against every
// entry as a pattern (off).
void lookUpPlainNames(bool on);
}  // namespace dos::testing
