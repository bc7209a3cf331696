/*
 * Checks that AddRecentProject puts the new path first, moves an equal entry instead of repeating
 * it, keeps four entries at most, drops empty entries, ignores an empty path and compares
 * case-sensitively.
 */
#include "settings/recent_projects.h"

#include <gtest/gtest.h>

namespace quarvix {
namespace {

TEST(RecentProjects, NewestFirstWithoutDuplicatesAtMostFour) {
  using List = std::vector<std::string>;
  const struct {
    List before;
    std::string added;
    List after;
  } cases[] = {
      {{}, "/a.zelo", {"/a.zelo"}},
      {{"/a", "/b", "/c", "/d"}, "/e", {"/e", "/a", "/b", "/c"}},
      {{"/a", "/b", "/c", "/d"}, "/c", {"/c", "/a", "/b", "/d"}},
      {{"/a", "/b"}, "/a", {"/a", "/b"}},
      {{"/a", "", "/b"}, "/c", {"/c", "/a", "/b"}},
      {{"/a"}, "", {"/a"}},
      {{"/a"}, "/A", {"/A", "/a"}},
  };
  for (const auto& c : cases) {
    List list = c.before;
    AddRecentProject(list, c.added);
    EXPECT_EQ(list, c.after) << c.added;
  }
}

}  // namespace
}  // namespace quarvix
