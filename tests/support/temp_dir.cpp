#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

namespace quarvix::test {

TempDir::TempDir() {
  const char* base = std::getenv("QUARVIX_TEST_TMP");
  // Folders go under QUARVIX_TEST_TMP when set, otherwise under the system temp folder, named
  // Suite.Test-pid-n.
  const std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
  // The counter is shared by every instance in the process, so two scratch folders in one test
  // still get distinct names.
  static std::atomic<int> counter{0};
  std::string name = "t";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized test names contain '/', which would otherwise create nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  path_ = root / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clears any folder left over under the same name, so each test starts with an empty one.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Permissions changed by a test (a read-only folder) must not keep the folder alive.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // Errors go into ec, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quarvix::test
