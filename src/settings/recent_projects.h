// The list of recently used projects, most recent first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quarvix {

inline constexpr size_t kRecentProjectCount = 4;

// Puts `path` first, drops an older entry for the same path and empty entries, and keeps at
// most kRecentProjectCount entries.
void AddRecentProject(std::vector<std::string>& recent, const std::string& path);

}  // namespace quarvix
