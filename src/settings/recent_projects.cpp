/*
 * Keeps the recent-projects list ordered newest first and bounded in size, edited in place.
 */
#include "settings/recent_projects.h"

#include <algorithm>

namespace quarvix {

void AddRecentProject(std::vector<std::string>& recent, const std::string& path) {
  if (path.empty()) return;
  // Removing before inserting makes a repeated path move to the front instead of appearing twice.
  std::erase_if(recent,
                [&path](const std::string& entry) { return entry.empty() || entry == path; });
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentProjectCount) recent.resize(kRecentProjectCount);
}

}  // namespace quarvix
