// The four most recent projects, kept in the user's profile ("Norvane", "Quarvix"), group
// "Recent File List", keys File1..File4.
#pragma once

#include <string>
#include <vector>

namespace quarvix {

class RecentList {
 public:
  RecentList();

  const std::vector<std::string>& Entries() const { return entries_; }
  // Puts `path` first and writes the list.
  void Add(const std::string& path);

 private:
  std::vector<std::string> entries_;
};

}  // namespace quarvix
