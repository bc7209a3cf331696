// Runs the file check on box trees written to a scratch file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"
#include "support/box_builder.h"
#include "support/temp_dir.h"

namespace quarvix {

class Mp4Check : public ::testing::Test {
 protected:
  // Every call checks the same clip.mp4 into the same mp4 and message members, so a test reads the
  // result of its last Check.
  int Check(const std::vector<uint8_t>& bytes, CheckMode mode = kParseOnly) {
    EXPECT_TRUE(test::WriteFile(path, bytes));
    return CheckVideoFile(mp4, path, mode, 0, message);
  }
  int Check(const test::Box& file, CheckMode mode = kParseOnly) {
    return Check(file.Serialize(), mode);
  }
  // Builds the minimal movie that params describe, then checks it.
  int Check(const test::MovieParams& params) { return Check(test::MinimalMovie(params)); }

  // dir is declared before path because path's initializer uses it, and members are initialized in
  // declaration order.
  test::TempDir dir;
  std::filesystem::path path = dir / "clip.mp4";
  Mp4File mp4;
  std::string message;
};

}  // namespace quarvix
