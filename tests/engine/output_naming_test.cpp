#include "engine/output_naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "platform/temporary_output.h"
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

TEST(RenamePatternProblem, RefusesPatternsThatCannotNameAFile) {
  EXPECT_EQ(RenamePatternProblem("@N-20@F@f-@L@l"), "");
  EXPECT_EQ(RenamePatternProblem("holiday"), "");
  for (const char* pattern : {"", "../escaped", "sub/@N", "..", "."}) {
    SCOPED_TRACE(pattern);
    EXPECT_NE(RenamePatternProblem(pattern), "");
  }
}

TEST(TemporaryOutput, IsCreatedBesideWhatExistsAndRemovedUnlessPublished) {
  test::TempDir dir;
  std::filesystem::path created;
  {
    TemporaryOutput output(dir.path());
    ASSERT_EQ(output.Create(), 0);
    created = output.path();
    EXPECT_EQ(created.parent_path(), dir.path());
    EXPECT_TRUE(IsTemporaryOutputName(created.filename().string()));
    EXPECT_TRUE(std::filesystem::is_regular_file(created));
  }
  EXPECT_FALSE(std::filesystem::exists(created));

  TemporaryOutput missing(dir / "gone");
  EXPECT_EQ(missing.Create(), ENOENT);
}

TEST(TemporaryOutput, PublishingNeverReplacesAFileOrALink) {
  test::TempDir dir;
  Touch(dir / "taken.mp4");
  std::filesystem::create_symlink(dir / "elsewhere.mp4", dir / "dangling.mp4");
  TemporaryOutput output(dir.path());
  ASSERT_EQ(output.Create(), 0);
  EXPECT_EQ(output.Publish("taken.mp4"), EEXIST);
  EXPECT_EQ(output.Publish("dangling.mp4"), EEXIST);
  EXPECT_EQ(output.Publish("../up.mp4"), EINVAL);
  EXPECT_EQ(std::filesystem::file_size(dir / "taken.mp4"), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.mp4"));
  ASSERT_EQ(output.Publish("new.mp4"), 0);
  EXPECT_EQ(output.publishedPath(), dir / "new.mp4");
  EXPECT_FALSE(output.Discard());
  EXPECT_TRUE(std::filesystem::exists(dir / "new.mp4"));
}

TEST(RemoveAbandonedOutputs, RemovesOnlyUnlockedTemporaryFiles) {
  test::TempDir dir;
  TemporaryOutput live(dir.path());
  ASSERT_EQ(live.Create(), 0);
  // Left by a killed program: its lock died with it.
  const auto left = dir / "tmpZeloout-Ab12Cd.mp4";
  Touch(left);
  Touch(dir / "tmpZeloout.mp4");        // not one of ours
  Touch(dir / "tmpZeloout-Ab12C.mp4");  // nor this
  std::filesystem::create_symlink(dir / "target", dir / "tmpZeloout-Link00.mp4");
  Touch(dir / "target");
  EXPECT_EQ(RemoveAbandonedOutputs(dir.path()), std::vector<std::filesystem::path>{left});
  EXPECT_TRUE(std::filesystem::exists(live.path()));
  EXPECT_TRUE(std::filesystem::exists(dir / "tmpZeloout.mp4"));
  EXPECT_TRUE(std::filesystem::exists(dir / "tmpZeloout-Ab12C.mp4"));
  EXPECT_TRUE(std::filesystem::exists(dir / "target"));
}

class FinishOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings(settings);
    job.state = &state;
    job.settings = &settings;
    job.inputPath = "/in/MVI_0001.MP4";
    job.firstFrameTime = Tm(2020, 12, 25, 21, 50, 38);
    job.lastFrameTime = Tm(2020, 12, 25, 22, 5, 12);
  }

  // A finished output in the folder, named as the settings and `reserved` say.
  int Finish(const ReservedName& reserved = {}) {
    job.output = std::make_shared<TemporaryOutput>(dir.path());
    EXPECT_EQ(job.output->Create(), 0);
    EXPECT_EQ(::write(job.output->fd(), "data", 4), 4);
    return FinishOutput(job, reserved, [this](const std::string& l) { log += l; });
  }

  test::TempDir dir;
  JobState state;
  AppSettings settings;
  StampJob job;
  std::string log;
};

TEST_F(FinishOutputTest, TakesTheInputsNameOrTheNextFreeOne) {
  Touch(dir / "MVI_0001.mp4");
  // Another input of the batch is never written over, even before it was read.
  const auto reserved = [this](const std::filesystem::path& p) {
    return p == dir / "MVI_0001-1.mp4";
  };
  ASSERT_EQ(Finish(reserved), 0);
  EXPECT_EQ(job.outputPath, dir / "MVI_0001-2.mp4");
  EXPECT_EQ(std::filesystem::file_size(dir / "MVI_0001.mp4"), 1u);
  EXPECT_EQ(std::filesystem::file_size(job.outputPath), 4u);
}

TEST_F(FinishOutputTest, RenamesFromThePatternAndNeverReplacesAFile) {
  settings.renameOutput = 1;
  const std::string expected = "MVI_0001-20201225215038-201225220512";
  Touch(dir / (expected + ".mp4"));
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(Finish(), 0);
    EXPECT_EQ(job.outputPath, dir / (expected + "-" + std::to_string(i) + ".mp4"));
    EXPECT_EQ(std::filesystem::file_size(job.outputPath), 4u);
  }
  EXPECT_EQ(std::filesystem::file_size(dir / (expected + ".mp4")), 1u);
}

TEST_F(FinishOutputTest, ARenameThatFailsKeepsThePlainNameAndCountsAsFailed) {
  settings.renameOutput = 1;
  std::string tooLong;
  for (int i = 0; i < 40; ++i) tooLong += "@N";
  for (const std::string& pattern : {std::string("sub/name"), tooLong}) {
    SCOPED_TRACE(pattern.substr(0, 10));
    ASSERT_TRUE(SetFieldText(settings.renamePattern, pattern));
    log.clear();
    EXPECT_EQ(Finish(), kRunFileRenameFailed);
    EXPECT_EQ(job.outputPath.parent_path(), dir.path());
    EXPECT_EQ(job.outputPath.filename().string().rfind("MVI_0001", 0), 0u);
    EXPECT_NE(log.find("keeps its plain name"), std::string::npos) << log;
  }
}

TEST_F(FinishOutputTest, ModificationTimeFromTheLastFrameAsLocalTime) {
  settings.setModificationTime = 1;
  ASSERT_EQ(Finish(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(job.outputPath.c_str(), &st), 0);
  std::tm local = job.lastFrameTime;
  local.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, std::mktime(&local));
}

TEST_F(FinishOutputTest, WithoutAStampedFrameTheFileTimesStay) {
  settings.setModificationTime = 1;
  job.firstFrameTime = {};
  job.lastFrameTime = {};
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Finish(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(job.outputPath.c_str(), &st), 0);
  EXPECT_GE(st.st_mtime, before);
}

TEST_F(FinishOutputTest, AnOutputFolderThatWentAwayFailsAndSaysWhy) {
  job.output = std::make_shared<TemporaryOutput>(dir / "sub");
  std::filesystem::create_directory(dir / "sub");
  ASSERT_EQ(job.output->Create(), 0);
  std::filesystem::remove_all(dir / "sub");
  EXPECT_EQ(FinishOutput(job, {}, [this](const std::string& l) { log += l; }),
            kRunFileOutputFailed);
  EXPECT_TRUE(job.outputPath.empty());
  EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
}

}  // namespace
}  // namespace quarvix
