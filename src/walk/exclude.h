// The --exclude patterns against the entries the walk meets.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace walk {

// Each pattern is taken apart once. One without a separator is matched against an entry's name;
// one with a separator, component by component ("**" taking zero or more components, a leading
// "./" meaning the working directory), against the entry's path below the search's start and
// against its path as the walk shows it (as the report prints it).
class Exclusions {
  public:
    explicit Exclusions(const std::vector<std::string>& patterns);
    bool empty() const { return list_.empty(); }
    // Whether an entry is left out: its name, its path below the search's start ("a/b/name") and
    // as shown ("src/a/b/name"). Marks the patterns that leave it out as used.
    bool leaveOut(std::string_view name, std::string_view below, std::string_view shown);
    // The patterns, as given, that have left nothing out.
    std::vector<std::string> unused() const;

  private:
    struct Exclusion {
        std::string given;
        std::vector<std::string> parts;  // a path pattern's components; empty: by name
        bool used = false;
    };
    std::vector<Exclusion> list_;
};

}  // namespace walk
