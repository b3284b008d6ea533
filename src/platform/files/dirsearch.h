// What a walk over directories builds on: the directory index (each directory's entries read
// once per run, in byte order of their names, looked up by their case-folded names), the DOS
// wildcard rule for names, and the directories a search starts from and enters.
// Main thread only, as the rest of dosfs.h.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/dosfs.h"

namespace dos {

// The entries of a directory as one read gave them, in byte order of their names ("." and ".."
// left out). A listing is kept by the directory's device and inode and read again only when the
// directory's times have changed since, or when it was read within the clock tick of its last
// change (a change later in that tick would leave the times as they were).
struct Listing {
    struct Entry {
        uint32_t at, length;  // in names
        unsigned char type;   // d_type
        ino_t ino;            // d_ino: the entry's own inode (a link's, not its target's)
    };
    timespec mtime{}, ctime{};
    bool racy = false;
    dev_t dev = 0;  // the directory's device and inode
    ino_t ino = 0;
    std::string names;  // every name, each ended by a NUL
    std::vector<Entry> entries;
    // Every name case-folded (platform/text/casefold.h), one after another, and for each folded
    // name its first entry; sameNext chains the entries of one folded name in order. Built when
    // a name is first looked up.
    std::string folded;
    std::unordered_map<std::string_view, uint32_t> byName;
    std::vector<uint32_t> sameNext;

    static constexpr uint32_t kNone = UINT32_MAX;
    std::string_view name(const Entry& e) const { return {names.data() + e.at, e.length}; }
    const char* cname(const Entry& e) const { return names.data() + e.at; }
    // The first entry whose name is `name` but for case, or kNone; then sameNext.
    uint32_t firstNamed(std::string_view name);
};

// The listing of a directory held open; null with errno when it cannot be read.
std::shared_ptr<Listing> listingOf(const DirRef& dir);
// A regular file or a link to one / a directory itself (not a link to one).
bool isOrdinaryFile(const DirRef& dir, const Listing& l, const Listing::Entry& e);
bool isSubdirectory(const DirRef& dir, const Listing& l, const Listing::Entry& e);

// A name against a DOS pattern, ignoring case (Unicode simple case folding): "*" any run of
// characters, "?" one character (a whole UTF-8 character, or one byte that is none), a final ".*"
// also matches a name without a dot, and final dots match a name without a dot as it would without
// them.
bool nameMatches(std::string_view pattern, std::string_view name);

// The ordinary files of a listing that match pattern and that keep (when given) keeps, never a
// hidden name (one starting with "."), each ended by a NUL, in byte order. A pattern without
// wildcards is looked up, not matched against every entry.
std::string matchingFiles(const DirRef& dir, Listing& l, std::string_view pattern,
                          const std::function<bool(const Listing::Entry&)>& keep = nullptr);

// Starts a search in the directory that a DOS directory part ("", "notes\", "D:\x\", "C:")
// names, resolved as chdir resolves it; from then on until the next search, chdir resolves each
// path once from each starting point. *shown is the directory as a match's path shows it before
// its name, "/" after each component: relative when the part was ("", "notes/", "../x/"), else
// absolute ("/usr/include/"; "D:/x/" on a drive other than C:). An empty reference when the
// drive does not exist or the directory is not there.
DirRef beginSearch(std::string_view dirPart, std::string* shown);
// The subdirectory of exactly this name, opened for reading its listing, never through a link;
// an empty reference with errno when it cannot be opened.
DirRef openSubdirectory(const DirRef& parent, std::string_view name);
// The subdirectory a pattern's component names, found as chdir finds it (exact name first,
// then the first case variant; links followed); *actual is the name it was found under.
DirRef enterNamed(const DirRef& parent, const std::string& name, std::string* actual);
// The descriptor of a directory held open (-1 for an empty reference), for reading a file in
// it (openat) without making it current. The reference keeps it open.
int descriptorOf(const DirRef& dir);

}  // namespace dos
