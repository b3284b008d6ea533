// One pattern's search: the directories it names or that its "**" reaches, entered in order,
// and the matching files of each.
#pragma once
#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/files/dirsearch.h"
#include "walk/exclude.h"
#include "walk/walk.h"

namespace walk {

// A searched pattern cut after its last separator (or its drive): the directory part, with the
// drive, and the name; drive is the length of the drive ("C:") the pattern starts with, or 0.
struct SearchedParts {
    std::string_view dirPart, name;
    size_t drive;
};
SearchedParts splitSearched(std::string_view searched);
// The components of a directory part after its drive, each with where it starts.
std::vector<std::string_view> directoryComponents(std::string_view dirPart, size_t drive);

class Search {
  public:
    Search(const std::string& searched, const Settings& settings, Exclusions& exclusions);
    // The next match, true with it in name() and the rest; false when there is none. The
    // directories that could not be read on the way are told to the visitor.
    bool next(Visitor& visitor);
    Match current() const;
    // The files that matched but that the rules left out, so far.
    size_t ignored() const { return ignored_; }

  private:
    struct Step {
        dos::DirRef dir;  // empty: not opened yet, the directory `name` of parent
        dos::DirRef parent;
        std::string name;
        std::string where;  // Match::where of its matches
        std::string below;  // its path below the search's start: "" or ending in "/"
        size_t component;   // the next of rest_ to take
        bool top;           // where the search starts
        std::shared_ptr<const DirectoryRules> parentRules, rules;
        bool rulesKnown = false;
    };
    bool nextDirectory(Visitor& visitor);
    bool exactFile(Step& s);
    std::string filesIn(const Step& s, dos::Listing& l);

    const Settings& settings_;
    Exclusions& exclusions_;
    std::vector<std::string> rest_;  // the directory components from the first "**" on
    std::string pattern_;            // the name part
    bool deep_ = false;
    std::vector<Step> pending_;  // the directories still to visit, the next at the back
    std::set<std::tuple<dev_t, ino_t, size_t>> taken_;  // a directory at a component
    // The current directory's matches, each ended by a NUL, and where the next starts.
    std::string matches_;
    size_t next_ = 0;
    dos::DirRef dir_;
    std::string where_;
    std::string name_;
    size_t ignored_ = 0;
};

}  // namespace walk
