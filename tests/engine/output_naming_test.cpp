/*
 * Tests how a finished output gets its name and place. A job's bytes go into a TemporaryOutput
 * created in the output folder; FinishOutput then publishes it under the input's name or an
 * expanded rename pattern. When that name is taken or reserved it adds "-1", "-2", and so on,
 * shortens names past 255 bytes between characters, and can set the modification time from the
 * last frame. Temporary files carry an extended-attribute mark while unpublished, and
 * RemoveAbandonedOutputs uses that mark to find leftovers. Create must succeed before the
 * descriptor is written or Publish is called.
 */
#include "engine/output_naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "platform/temporary_output.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

// Only the calendar fields are set; tm_isdst, tm_wday and tm_yday stay 0. For example, Tm(2020,
// 12, 25, 21, 50, 38) holds tm_year 120 and tm_mon 11.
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

// Writes a single byte, so a file_size of 1 later shows that an existing file was not written
// over.
void Touch(const std::filesystem::path& path) {
  std::ofstream(path) << "x";
}

// Only the last extension is swapped for ".mp4", whatever its case, and a trailing slash on the
// folder adds no second one. With the last argument true the name is the fixed temporary one,
// whatever the input.
TEST(OutputPathFor, UsesTheInputNameOrTheTemporaryName) {
  EXPECT_EQ(OutputPathFor("/in/MVI_0001.MOV", "/out", false), "/out/MVI_0001.mp4");
  EXPECT_EQ(OutputPathFor("/in/clip.final.mp4", "/out/", false), "/out/clip.final.mp4");
  EXPECT_EQ(OutputPathFor("/in/noext", "/out", false), "/out/noext.mp4");
  EXPECT_EQ(OutputPathFor("/in/MVI_0001.MOV", "/out", true), "/out/tmpZeloout.mp4");
}

// In the first pattern, @N gives "MVI_0001", "20" stays literal, @F@f gives 201225 and 215038 for
// the first frame, and @L@l gives 201225 and 220512 for the last.
TEST(ExpandRenamePattern, ReplacesEveryCodeOnce) {
  const std::tm first = Tm(2020, 12, 25, 21, 50, 38);
  const std::tm last = Tm(2020, 12, 25, 22, 5, 12);
  EXPECT_EQ(ExpandRenamePattern("@N-20@F@f-@L@l", "/in/MVI_0001.MP4", first, last),
            "MVI_0001-20201225215038-201225220512");
  EXPECT_EQ(ExpandRenamePattern("holiday", "/in/a.mp4", first, last), "holiday");
  // Codes inside the input's own name are not expanded a second time; unknown codes stay.
  EXPECT_EQ(ExpandRenamePattern("@N@x@", "/in/trip@F.mp4", first, last), "trip@F@x@");
}

// An empty string means the pattern is usable; an empty pattern, a path separator, "." or ".."
// gives a reason.
TEST(RenamePatternProblem, RefusesPatternsThatCannotNameAFile) {
  EXPECT_EQ(RenamePatternProblem("@N-20@F@f-@L@l"), "");
  EXPECT_EQ(RenamePatternProblem("holiday"), "");
  for (const char* pattern : {"", "../escaped", "sub/@N", "..", "."}) {
    SCOPED_TRACE(pattern);
    EXPECT_NE(RenamePatternProblem(pattern), "");
  }
}

// Create returns 0 or an errno, and ENOENT when the folder is missing. The file lies directly in
// the folder, and leaving the scope without Publish removes it.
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

// Publish returns an errno and never follows a link: a dangling symlink counts as taken, and its
// target is never created. A name that climbs out with ".." gives EINVAL. After a successful
// Publish, Discard returns false and leaves the file.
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

// Whether files in `folder` can carry the temporary output's mark (extended attributes).
bool FolderTakesMarks(const std::filesystem::path& folder) {
  // A user attribute that cannot be set on a fresh file means this file system gives no marks, and
  // the tests that need them skip.
  const auto probe = folder / "mark-probe";
  Touch(probe);
  const bool marks = ::setxattr(probe.c_str(), "user.quarvix.probe", "1", 1, 0) == 0;
  std::filesystem::remove(probe);
  return marks;
}

bool CarriesMark(const std::filesystem::path& path) {
  // With a null buffer and size 0, getxattr returns the value's length or -1 when the attribute is
  // absent, so even an empty mark counts.
  return ::getxattr(path.c_str(), kTemporaryOutputMark, nullptr, 0) >= 0;
}

// Temporary outputs of a program that ends without cleaning up, as a killed one does.
std::vector<std::filesystem::path> LeftByAKilledProgram(const std::filesystem::path& folder,
                                                        int count) {
  // Lists the folder's entries; it is called before the fork and after the child ends, and the
  // difference is what the child left.
  const auto before = [&] {
    std::set<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry);
    return names;
  };
  const std::set<std::filesystem::path> existing = before();
  // The child leaks each TemporaryOutput and leaves by _exit, so no destructor runs, as with a
  // killed program. Exit status 1 reports a failed Create to the parent's check.
  const pid_t child = ::fork();
  if (child == 0) {
    for (int i = 0; i < count; ++i) {
      auto* output = new TemporaryOutput(folder);
      if (output->Create() != 0) ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::filesystem::path> left;
  for (const auto& path : before())
    if (existing.count(path) == 0) left.push_back(path);
  return left;
}

// The mark stays through a Publish refused with EEXIST and is gone from the published file.
TEST(TemporaryOutput, IsMarkedOnlyWhileItIsTemporary) {
  test::TempDir dir;
  if (!FolderTakesMarks(dir.path())) GTEST_SKIP() << "no extended attributes here";
  TemporaryOutput output(dir.path());
  ASSERT_EQ(output.Create(), 0);
  EXPECT_TRUE(CarriesMark(output.path()));
  Touch(dir / "taken.mp4");
  ASSERT_EQ(output.Publish("taken.mp4"), EEXIST);
  EXPECT_TRUE(CarriesMark(output.path())) << "still temporary after a name that was taken";
  ASSERT_EQ(output.Publish("clip.mp4"), 0);
  EXPECT_FALSE(CarriesMark(dir / "clip.mp4"));
}

// Only left[0] qualifies for removal: live is still open here, left[1] is named as a batch input,
// and left[2] is under another temporary-looking name. The unmarked files and the symlink are kept
// as well.
TEST(RemoveAbandonedOutputs, RemovesOnlyOurOwnLeftoversThatNoOneWrites) {
  test::TempDir dir;
  TemporaryOutput live(dir.path());
  ASSERT_EQ(live.Create(), 0);
  const auto left = LeftByAKilledProgram(dir.path(), 3);
  ASSERT_EQ(left.size(), 3u);
  // A leftover that is an input of the batch, and one renamed to another temporary name.
  const auto input = left[1];
  const auto renamed = dir / "tmpZeloout-Moved0.mp4";
  std::filesystem::rename(left[2], renamed);
  // Files of our temporary names that another program made, or that are not files.
  Touch(dir / "tmpZeloout-Holida.mp4");
  Touch(dir / "tmpZeloout.mp4");
  Touch(dir / "target");
  std::filesystem::create_symlink(dir / "target", dir / "tmpZeloout-Link00.mp4");

  const auto removed = RemoveAbandonedOutputs(dir.path(), {input});
  // Asked after the removal, since only then does the expected result depend on marks.
  const bool marks = FolderTakesMarks(dir.path());
  if (marks) {
    EXPECT_EQ(removed, std::vector<std::filesystem::path>{left[0]});
  } else {
    // Without marks nothing tells our leftovers from anyone's files: all stay.
    EXPECT_TRUE(removed.empty());
  }
  for (const auto& kept : {live.path(), input, renamed, dir / "tmpZeloout-Holida.mp4",
                           dir / "tmpZeloout.mp4", dir / "target"})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "tmpZeloout-Link00.mp4"));
  if (!marks)
    GTEST_SKIP() << "no extended attributes in " << dir.path()
                 << ": only checked that nothing was removed";
}

// Each test starts from reset settings. The first frame is 2020-12-25 21:50:38 and the last is
// 22:05:12, which drives the expected pattern names.
class FinishOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings(settings);
    job.state = &state;
    job.description = std::make_shared<const JobDescription>(JobDescriptionFrom(settings));
    job.inputPath = "/in/MVI_0001.MP4";
    job.firstFrameTime = Tm(2020, 12, 25, 21, 50, 38);
    job.lastFrameTime = Tm(2020, 12, 25, 22, 5, 12);
  }

  // A finished output in the folder, named as the settings and `reserved` say.
  int Finish(const ReservedName& reserved = {}) {
    // The settings as the test left them.
    job.description = std::make_shared<const JobDescription>(JobDescriptionFrom(settings));
    // A fresh temporary output each call, holding four bytes, so a size of 4 tells a finished
    // output from a 1-byte Touch file.
    job.output = std::make_shared<TemporaryOutput>(dir.path());
    EXPECT_EQ(job.output->Create(), 0);
    EXPECT_EQ(::write(job.output->fd(), "data", 4), 4);
    // Returns 0 or a kRunFile code and sets job.outputPath.
    return FinishOutput(job, reserved, sink);
  }

  test::TempDir dir;
  JobState state;
  AppSettings settings;
  StampJob job;
  // The naming's failures are errors: they say why the file failed.
  std::string log, errors;
  // Every line goes to log; error-level lines also go to errors, which the failure tests search.
  Log sink{[this](const LogEntry& entry) {
    log += entry.line;
    if (entry.level == LogLevel::kError) errors += entry.line;
  }};
};

// MVI_0001.mp4 exists and MVI_0001-1.mp4 is reserved, so the first free name is MVI_0001-2.mp4.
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

// The pattern's name exists, so the first Finish takes "-1" and the second takes "-2", because the
// first output now holds "-1".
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

// A pattern that RenamePatternProblem refuses still publishes the output under the plain input
// name, but returns kRunFileRenameFailed and logs an error.
TEST_F(FinishOutputTest, ARenameThatFailsKeepsThePlainNameAndCountsAsFailed) {
  settings.renameOutput = 1;
  for (const std::string& pattern : {std::string("sub/name"), std::string("..")}) {
    SCOPED_TRACE(pattern);
    ASSERT_TRUE(SetFieldText(settings.renamePattern, pattern));
    log.clear();
    errors.clear();
    EXPECT_EQ(Finish(), kRunFileRenameFailed);
    EXPECT_EQ(job.outputPath.parent_path(), dir.path());
    EXPECT_EQ(job.outputPath.filename().string().rfind("MVI_0001", 0), 0u);
    EXPECT_NE(errors.find("keeps its plain name"), std::string::npos) << log;
  }
}

// The lead byte gives the length: below 0x80 is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4;
// anything else fails. Each following byte must be 10xxxxxx, so a cut inside a two-byte letter
// fails.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// 125 two-byte letters plus "x" make 251 bytes, and 251 + ".mp4" is exactly 255. Since the plain
// name is taken, "-1.mp4" would need 257, so the stem must lose bytes without splitting a letter.
TEST_F(FinishOutputTest, ANameTooLongForItsNumberIsShortenedBetweenCharacters) {
  // 251 bytes, two-byte letters: a name stamped a second time needs "-1".
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "\u00e9";
  stem += "x";
  ASSERT_EQ(stem.size(), 251u);
  job.inputPath = "/in/" + stem + ".MOV";
  Touch(dir / (stem + ".mp4"));
  const struct {
    const char* pattern;  // empty: no renaming
    const char* ends;     // what the name keeps at its end
  } cases[] = {{"", "-1.mp4"}, {"@N-20@F@f-@L@l", "-20201225215038-201225220512.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    settings.renameOutput = *c.pattern != 0;
    ASSERT_TRUE(SetFieldText(settings.renamePattern, c.pattern));
    ASSERT_EQ(Finish(), 0) << log;
    const std::string name = job.outputPath.filename().string();
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_GE(name.size(), 250u) << "cut no more than needed: " << name;
    EXPECT_TRUE(IsUtf8(name)) << name;
    EXPECT_EQ(name.rfind("\u00e9\u00e9", 0), 0u) << name;
    EXPECT_EQ(name.compare(name.size() - std::strlen(c.ends), std::string::npos, c.ends), 0)
        << name;
    EXPECT_EQ(std::filesystem::file_size(job.outputPath), 4u);
  }
}

// A name of temporary form, whether from the input or from the pattern (here "tmpZeloout-215038"),
// always gets a number.
TEST_F(FinishOutputTest, NoOutputIsEverNamedLikeATemporaryOne) {
  const struct {
    const char* input;
    const char* pattern;
    const char* name;
  } cases[] = {{"/in/tmpZeloout-Holida.mp4", "", "tmpZeloout-Holida-1.mp4"},
               {"/in/clip.mp4", "tmpZeloout-@f", "tmpZeloout-215038-1.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    job.inputPath = c.input;
    settings.renameOutput = *c.pattern != 0;
    ASSERT_TRUE(SetFieldText(settings.renamePattern, c.pattern));
    ASSERT_EQ(Finish(), 0) << log;
    EXPECT_EQ(job.outputPath, dir / c.name);
  }
}

// A reserved check that is always true leaves no free name. After the TemporaryOutput is released,
// the file is kept unmarked, so RemoveAbandonedOutputs finds nothing to remove.
TEST_F(FinishOutputTest, FinishedWorkIsKeptWhenNoNameCanBeGiven) {
  // Every name is taken: the finished output stays under its temporary name, unmarked, and the
  // file counts as failed with a reason that says where it is.
  EXPECT_EQ(Finish([](const std::filesystem::path&) { return true; }), kRunFileOutputFailed);
  const std::filesystem::path kept = job.output->path();
  EXPECT_EQ(job.outputPath, kept);
  EXPECT_NE(log.find("it is kept as " + kept.string()), std::string::npos) << log;
  job.output.reset();
  ASSERT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(std::filesystem::file_size(kept), 4u);
  EXPECT_FALSE(CarriesMark(kept));
  EXPECT_TRUE(RemoveAbandonedOutputs(dir.path()).empty());
}

// Both long inputs share a stem whose plain name already exists. The cut to 248 bytes (124
// letters) plus "-1.mp4" or "-2.mp4" is 254 bytes, and the short input gets no note.
TEST(ShortenedNameNotes, SayBeforeAnyWorkWhichNamesWillBeCut) {
  test::TempDir dir;
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "\u00e9";
  stem += "x";
  Touch(dir / (stem + ".mp4"));
  AppSettings settings;
  ResetSettings(settings);
  const std::vector<std::filesystem::path> inputs = {"/a/" + stem + ".mp4", "/b/" + stem + ".MOV",
                                                     "/a/short.mp4"};
  const auto notes = ShortenedNameNotes(inputs, dir.path(), JobDescriptionFrom(settings), {});
  ASSERT_EQ(notes.size(), 2u);
  // 249 bytes leave room for "-1.mp4"; the cut falls between two letters.
  const std::string cut = stem.substr(0, 248);
  EXPECT_NE(notes[0].find("<" + inputs[0].string() + "> is to be named " + cut + "-1.mp4"),
            std::string::npos)
      << notes[0];
  EXPECT_NE(notes[1].find("is to be named " + cut + "-2.mp4"), std::string::npos) << notes[1];

  settings.renameOutput = 1;
  ASSERT_TRUE(SetFieldText(settings.renamePattern, "@N-20@F@f-@L@l"));
  const auto renamed = ShortenedNameNotes(inputs, dir.path(), JobDescriptionFrom(settings), {});
  ASSERT_EQ(renamed.size(), 2u);
  EXPECT_NE(renamed[0].find("a name longer than 255 bytes"), std::string::npos) << renamed[0];
}

// tm_isdst -1 lets mktime decide daylight saving, as local time does for the expected modification
// time.
TEST_F(FinishOutputTest, ModificationTimeFromTheLastFrameAsLocalTime) {
  settings.setModificationTime = 1;
  ASSERT_EQ(Finish(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(job.outputPath.c_str(), &st), 0);
  std::tm local = job.lastFrameTime;
  local.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, std::mktime(&local));
}

// All-zero frame times mean no frame was stamped, so the time stays at the moment of writing, not
// before the test began.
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

// The folder disappears between Create and FinishOutput, so publishing fails, outputPath stays
// empty, and the error carries ENOENT's text.
TEST_F(FinishOutputTest, AnOutputFolderThatWentAwayFailsAndSaysWhy) {
  job.output = std::make_shared<TemporaryOutput>(dir / "sub");
  std::filesystem::create_directory(dir / "sub");
  ASSERT_EQ(job.output->Create(), 0);
  std::filesystem::remove_all(dir / "sub");
  EXPECT_EQ(FinishOutput(job, {}, sink), kRunFileOutputFailed);
  EXPECT_TRUE(job.outputPath.empty());
  EXPECT_NE(errors.find("No such file or directory"), std::string::npos) << log;
}

}  // namespace
}  // namespace quarvix
