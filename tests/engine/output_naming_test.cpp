#include "engine/output_naming.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "engine/job_controller.h"
#include "engine/job_state.h"
#include "settings/app_settings.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

std::tm Tm(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

void Touch(const std::filesystem::path& path) {
  std::ofstream(path) << "x";
}

TEST(OutputPathFor, UsesTheInputNameOrTheTemporaryName) {
  EXPECT_EQ(OutputPathFor("/in/MVI_0001.MOV", "/out", false), "/out/MVI_0001.mp4");
  EXPECT_EQ(OutputPathFor("/in/clip.final.mp4", "/out/", false), "/out/clip.final.mp4");
  EXPECT_EQ(OutputPathFor("/in/noext", "/out", false), "/out/noext.mp4");
  EXPECT_EQ(OutputPathFor("/in/MVI_0001.MOV", "/out", true), "/out/tmpZeloout.mp4");
}

TEST(ExpandRenamePattern, ReplacesEveryCodeOnce) {
  const std::tm first = Tm(2020, 12, 25, 21, 50, 38);
  const std::tm last = Tm(2020, 12, 25, 22, 5, 12);
  EXPECT_EQ(ExpandRenamePattern("@N-20@F@f-@L@l", "/in/MVI_0001.MP4", first, last),
            "MVI_0001-20201225215038-201225220512");
  EXPECT_EQ(ExpandRenamePattern("holiday", "/in/a.mp4", first, last), "holiday");
  // Codes inside the input's own name are not expanded a second time; unknown codes stay.
  EXPECT_EQ(ExpandRenamePattern("@N@x@", "/in/trip@F.mp4", first, last), "trip@F@x@");
}

class ApplyFileAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings(settings);
    job.state = &state;
    job.settings = &settings;
    job.inputPath = "/in/MVI_0001.MP4";
    job.firstFrameTime = Tm(2020, 12, 25, 21, 50, 38);
    job.lastFrameTime = Tm(2020, 12, 25, 22, 5, 12);
  }

  int Apply(const std::filesystem::path& output) {
    job.outputPath = output;
    return ApplyFileAttributes(job, [this](const std::string& l) { log += l; });
  }

  test::TempDir dir;
  JobState state;
  AppSettings settings;
  StampJob job;
  std::string log;
};

TEST_F(ApplyFileAttributesTest, RenamesFromThePatternAndNeverReplacesAFile) {
  settings.renameOutput = 1;
  const std::string expected = "MVI_0001-20201225215038-201225220512";
  Touch(dir / (expected + ".mp4"));
  for (int i = 1; i <= 2; ++i) {
    Touch(dir / "tmpZeloout.mp4");
    ASSERT_EQ(Apply(dir / "tmpZeloout.mp4"), 0);
    EXPECT_EQ(job.outputPath, dir / (expected + "-" + std::to_string(i) + ".mp4"));
    EXPECT_TRUE(std::filesystem::exists(job.outputPath));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "tmpZeloout.mp4"));
}

TEST_F(ApplyFileAttributesTest, PatternThatLeavesTheFolderKeepsTheTemporaryName) {
  settings.renameOutput = 1;
  for (const char* pattern : {"../escaped", "sub/name", ".."}) {
    SCOPED_TRACE(pattern);
    ASSERT_TRUE(SetFieldText(settings.renamePattern, pattern));
    Touch(dir / "tmpZeloout.mp4");
    log.clear();
    ASSERT_EQ(Apply(dir / "tmpZeloout.mp4"), 0);
    EXPECT_EQ(job.outputPath, dir / "tmpZeloout.mp4");
    EXPECT_NE(log.find("is not a valid file name"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escaped.mp4"));
}

TEST_F(ApplyFileAttributesTest, ModificationTimeFromTheLastFrameAsLocalTime) {
  settings.setModificationTime = 1;
  Touch(dir / "out.mp4");
  ASSERT_EQ(Apply(dir / "out.mp4"), 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "out.mp4").c_str(), &st), 0);
  std::tm local = job.lastFrameTime;
  local.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, std::mktime(&local));
}

TEST_F(ApplyFileAttributesTest, WithoutAStampedFrameTheFileTimesStay) {
  settings.setModificationTime = 1;
  job.firstFrameTime = {};
  job.lastFrameTime = {};
  Touch(dir / "out.mp4");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "out.mp4").c_str(), &before), 0);
  ASSERT_EQ(Apply(dir / "out.mp4"), 0);
  struct stat after {};
  ASSERT_EQ(::stat((dir / "out.mp4").c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(ApplyFileAttributesTest, OutputThatCannotBeReopenedGivesFour) {
  settings.renameOutput = 1;
  EXPECT_EQ(Apply(dir / "missing.mp4"), kRunFileReopenFailed);
  EXPECT_EQ(log, "Cannot open output video file for renaming.\n");

  // Another program holding the file exclusively.
  Touch(dir / "busy.mp4");
  const int fd = ::open((dir / "busy.mp4").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Apply(dir / "busy.mp4"), kRunFileReopenFailed);
  ::close(fd);
}

}  // namespace
}  // namespace quarvix
