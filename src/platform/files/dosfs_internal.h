// What the files of this folder share and nothing outside it includes: the directory held open,
// the drives, the path resolver and the look-ups in the directory index.
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dosfs.h"

namespace dos::detail {

// A directory held open: O_PATH (names can be looked up in it and it can be made the working
// directory, which needs no read permission, as chdir does not), or open for reading when the
// walk entered it to list it.
struct Dir {
    int fd;
    std::vector<std::string> below;  // mounted drives: the resolved components below the root
    bool readable = false;           // fd is open for reading at its start
    Dir(int f, std::vector<std::string> b, bool r = false)
        : fd(f), below(std::move(b)), readable(r) {}
    ~Dir();
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
};
using DirPtr = std::shared_ptr<const Dir>;

constexpr int kDriveC = 2;
constexpr int kLetters = 26;
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

inline bool isSep(char c) {
    return c == '\\' || c == '/';
}
inline bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline unsigned char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Paths (dospath.cpp).
// A DOS path taken apart: its drive (resolved to a number) and its components.
struct DosPath {
    int drive;
    bool absolute;
    std::vector<std::string> parts;
};
DosPath parse(std::string_view p);
bool exists(int drive);
bool isMounted(int drive);
// The directory a parsed path names, from its drive's root or current directory, one component
// at a time. With `cached` (the changes of directory of a running search) each path is walked
// once from each starting point; *hit (if given) tells whether the walk was taken before. *taken
// (if given) receives the names the components were found under, as far as they were found.
// Null with errno when a component is missing or not a directory.
DirPtr resolveDir(const DosPath& p, bool cached, bool* hit = nullptr,
                  std::vector<std::string>* taken = nullptr);
// A new search: its directory is resolved afresh, and the walk's changes into it reuse that.
void startSearching(const DosPath& p);
// C:'s current directory as a descriptor for the *at calls (AT_FDCWD until it is held open).
int cwdFd();

// Look-ups in the directory index (dirindex.cpp).
// The first case-only variant of name, in byte order, among the entries of the directory dirFd
// (which may be AT_FDCWD); nullopt when there is none.
std::optional<std::string> findVariant(int dirFd, std::string_view name);
// Opens the entry of dirFd that names `name`: the exact name when it exists, otherwise its first
// case-only variant. *actual (if given) is the name opened. The descriptor, or -1 with errno.
int openEntry(int dirFd, const char* name, int flags, std::string* actual);
bool existsNoFollow(int dirFd, const char* name);
// Forgets every listing (tests: unmountAll).
void forgetListings();

}  // namespace dos::detail
