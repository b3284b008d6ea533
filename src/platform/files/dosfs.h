// Drives, directories and the files in them, served on the Linux file system (the directory
// index and what a walk builds on: dirsearch.h).
// Drive C: (number 2) is the root of the file system and its current directory is the
// process's working directory. Once held open (by a search or curdirRef) it is this module's
// own: a search's repeated changes into its directory and back then need no system call, and
// the process's working directory follows when it is read (hostPath) or changed to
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
// Changes the current directory of the current drive (or of the drive the path names);
// a relative path is taken against it. Returns 0, or -1 leaving it unchanged.
// Within one search (from one beginSearch to the next) a path is resolved once from each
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

// Opens the file a DOS path names, with open(2) flags and mode: the directories are resolved as
// for chdir, then the last component, exactly when it exists and otherwise case-insensitively;
// a missing one is created as given (O_CREAT). With O_CREAT | O_EXCL a link to a missing file
// counts as absent: the file it names is created. Returns the descriptor, or -1 with errno.
int openFile(const char* dosPath, int flags, mode_t mode);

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
// Current directory of a drive (0 = the current drive, 1 = A, ...), without drive letter and
// without leading backslash, components separated by "\"; empty for the root.
// Returns 0, or -1 when the drive does not exist.
int getcurdir(int drive, std::string& dir);
// Complete reads of a directory's entries (searches and case-insensitive lookups) so far. A
// directory is read once, then again only when it has changed.
long directoryReads();
// A search without wildcards (matchingFiles) looks its name up (on, the default) or matches it
// against every entry as a pattern (off).
void lookUpPlainNames(bool on);
}  // namespace dos::testing
