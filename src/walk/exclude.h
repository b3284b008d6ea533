// The --exclude patterns against the names and paths the walk meets.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace walk {

// Whether an entry is left out: its name, or its path below the search's start ("a/b/name").
bool isExcluded(const std::vector<std::string>& exclude, std::string_view name,
                std::string_view below);

}  // namespace walk
