// A batch run again after a stop, a change of settings or a damaged source, on real clips:
// files whose whole output of the same source and settings is in the folder are skipped, and
// nothing else under an output's name counts as done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "engine/batch_run.h"
#include "engine/provenance.h"
#include "engine/run_plan.h"
#include "media/finished_output.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/batch_fixture.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

namespace fs = std::filesystem;
using test::ClipOptions;

// Collects what a batch reports: the log as whole lines and each file's outcome, both guarded by
// one mutex.
class Outcomes : public BatchCallbacks {
 public:
  void SelectEntry(int) override {}
  void AppendLog(const LogEntry& entry) override {
    const std::string& line = entry.line;
    std::lock_guard lock(mutex);
    log += line;
    // Every entry ends in a newline, so a test can search the log for a whole line such as
    // "...skipped.\n".
    if (line.empty() || line.back() != '\n') log += '\n';
  }
  void Progress(float) override {}
  void Message(const std::string&, const std::string&, MessageIcon) override {}
  void RunStateChanged(RunState) override {}
  void FileFinished(const FileOutcome& outcome) override {
    {
      std::lock_guard lock(mutex);
      outcomes.push_back(outcome);
    }
    // The callback runs after the lock is released, so a callback that stops the run does not run
    // while the mutex is held.
    if (onFinished) onFinished(outcome);
  }

  std::mutex mutex;
  std::string log;
  std::vector<FileOutcome> outcomes;
  std::function<void(const FileOutcome&)> onFinished;
};

// What a run left in its log and its outcomes.
struct Ran {
  std::string log;
  std::vector<FileOutcome> outcomes;
};

// Answers each power-off request with false.
class NoPowerOff : public PowerOff {
 public:
  bool Request() override { return false; }
};

// Sorted, so a folder's listing can be compared with a literal vector whatever order the directory
// yields.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state.pool.Allocate());
    ResetSettings(settings);
    settings.outputSizeIndex = kOutputSizeCount - 1;  // the clips' own small size
    formats = FormatTables::Defaults();
    // The shared output folder exists before any test; the table-driven cases below make their own
    // folders.
    fs::create_directories(dir / "out");
  }

  // A failed generation fails the test, but the path is still returned.
  fs::path Clip(const std::string& name, const ClipOptions& options) {
    std::string error;
    const fs::path path = dir / name;
    EXPECT_TRUE(test::GenerateClip(path, options, &error)) << error;
    return path;
  }

  // Every request here asks to skip files already stamped; the tests check which outputs count as
  // stamped.
  BatchRequest Request(std::vector<fs::path> files, const fs::path& folder) {
    BatchRequest request;
    request.files = std::move(files);
    request.outputFolder = folder;
    request.skipStamped = true;
    return request;
  }

  // Runs the batch to its end; `onFinished` sees each file's outcome (and may stop the run).
  Ran Run(const BatchRequest& request,
          const std::function<void(BatchRun&, const FileOutcome&)>& onFinished = {}) {
    // The lambda captures `run` by reference, which stays valid because Wait returns before `run`
    // and `outcomes` go out of scope.
    Outcomes outcomes;
    BatchRun run(state, formats, outcomes, powerOff);
    if (onFinished)
      outcomes.onFinished = [&](const FileOutcome& outcome) { onFinished(run, outcome); };
    BatchRequest withDescription = request;
    // The description comes from the settings at call time, so a setting changed between runs
    // takes effect in the next run.
    withDescription.description = JobDescriptionFrom(settings);
    EXPECT_TRUE(test::StartAsFrontEnd(run, withDescription, formats, outcomes));
    run.Wait();
    // The log and outcomes are copied out because `outcomes` is destroyed when this call returns.
    return {outcomes.log, outcomes.outcomes};
  }

  // Plans the batch for one input without running it and returns the finished output the plan
  // found for that input, or an empty path when none counts.
  fs::path StampedAs(const fs::path& input, const fs::path& folder) {
    BatchRequest request = Request({input}, folder);
    request.description = JobDescriptionFrom(settings);
    const BatchPlan plan = PlanBatch(request, formats, true);
    return plan.files.at(0).stampedAs;
  }

  test::TempDir dir;
  JobState state;
  AppSettings settings;
  FormatTables formats;
  NoPowerOff powerOff;
};

TEST_F(ResumeTest, AStoppedBatchGoesOnWhereItEndedAndANewSettingStampsAnew) {
  const fs::path out = dir / "out";
  const BatchRequest request =
      Request({Clip("a.mp4", {.width = 160, .height = 120, .frames = 8, .audio = true}),
               Clip("b.mov", {.width = 160, .height = 120, .frames = 9, .mov = true}),
               Clip("c.mp4", {.width = 176, .height = 144, .frames = 10})},
              out);

  // Stopped once the first file is done.
  Run(request, [](BatchRun& run, const FileOutcome& outcome) {
    // Stopping on the first finished file means b and c are never written.
    if (outcome.index == 0) run.Stop();
  });
  ASSERT_EQ(Names(out), std::vector<std::string>{"a.mp4"});
  const std::optional<std::string> record = FinishedOutputTag(out / "a.mp4", kSourceRecordKey);
  ASSERT_TRUE(record.has_value());
  // rfind from position 0 returns 0 only when the record starts with this prefix.
  EXPECT_EQ(record->rfind("quarvix-source/1 size=", 0), 0u) << *record;

  Ran again = Run(request);
  // b.mov's output is named b.mp4, and a's output is not written again.
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"})) << again.log;
  ASSERT_EQ(again.outcomes.size(), 3u);
  EXPECT_TRUE(again.outcomes[0].alreadyStamped);
  EXPECT_EQ(again.outcomes[0].output, out / "a.mp4");
  EXPECT_TRUE(again.outcomes[1].stamped && again.outcomes[2].stamped);
  EXPECT_NE(again.log.find("a.mp4: already stamped as a.mp4; skipped.\n"), std::string::npos)
      << again.log;

  // Another language draws other text: every file is stamped anew, beside its first output.
  settings.language = 12;
  // A different language value changes the stamped text, so no earlier output matches the new
  // settings and each file's new output takes the next free name, with "-1".
  Ran german = Run(request);
  EXPECT_EQ(Names(out),
            (std::vector<std::string>{"a-1.mp4", "a.mp4", "b-1.mp4", "b.mp4", "c-1.mp4", "c.mp4"}))
      << german.log;
  for (const FileOutcome& outcome : german.outcomes) EXPECT_TRUE(outcome.stamped);

  // And again with it: each file finds its own output among the taken names.
  Ran last = Run(request);
  // With the new language again, each file matches its "-1" output rather than the first one, and
  // no new file appears, so the count stays at 6.
  ASSERT_EQ(last.outcomes.size(), 3u);
  for (const FileOutcome& outcome : last.outcomes) {
    EXPECT_TRUE(outcome.alreadyStamped) << outcome.input;
    EXPECT_EQ(outcome.output, out / (outcome.input.stem().string() + "-1.mp4"));
  }
  EXPECT_EQ(Names(out).size(), 6u);
}

TEST_F(ResumeTest, OnlyAWholeOutputOfTheSameSourceAndSettingsCountsAsDone) {
  const fs::path a = Clip("a.mp4", {.width = 160, .height = 120, .frames = 30, .audio = true});
  const fs::path b = Clip("b.mp4", {.width = 160, .height = 120, .frames = 12});
  const fs::path made = dir / "out";
  Ran first = Run(Request({a, b}, made));
  ASSERT_EQ(Names(made), (std::vector<std::string>{"a.mp4", "b.mp4"})) << first.log;
  const fs::path output = made / "a.mp4";
  // The same output with its movie box in front, as a remuxing tool writes it.
  const fs::path movieFirst = dir / "moov-first.mp4";
  // ffmpeg copies streams and metadata unchanged, and +faststart moves the movie box ahead of the
  // media data.
  ASSERT_EQ(std::system(("ffmpeg -v error -i '" + output.string() +
                         "' -c copy -map_metadata 0 -movflags +faststart+use_metadata_tags '" +
                         movieFirst.string() + "'")
                            .c_str()),
            0);
  // Truncates a copy to a share of its size: for example, 0.5 of an output whose movie box is last
  // leaves no movie box.
  const auto cut = [](const fs::path& from, const fs::path& to, double share) {
    fs::copy_file(from, to);
    fs::resize_file(to, static_cast<uintmax_t>(static_cast<double>(fs::file_size(to)) * share));
  };
  // Whole boxes, but the last chunk of the first track lies past the end of the file.
  const auto pointPastTheEnd = [](const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The first "stco" is the chunk offset table's type; four bytes of version and flags follow,
    // then the big-endian entry count at +8, then 4-byte offsets from +12.
    const size_t stco = bytes.find("stco");
    ASSERT_NE(stco, std::string::npos);
    const size_t entries = (uint8_t(bytes[stco + 8]) << 24) | (uint8_t(bytes[stco + 9]) << 16) |
                           (uint8_t(bytes[stco + 10]) << 8) | uint8_t(bytes[stco + 11]);
    ASSERT_GT(entries, 0u);
    // Four 0x7f bytes make the last entry's offset far larger than this small file.
    for (int i = 0; i < 4; ++i) bytes[stco + 12 + 4 * (entries - 1) + i] = '\x7f';
    std::ofstream(to, std::ios::binary) << bytes;
  };

  // Each case places one file in a fresh folder and names the file expected to count as a's
  // finished output.
  const struct {
    const char* name;
    std::function<void(const fs::path& folder)> place;
    const char* found;  // the name expected, or "" for none
  } cases[] = {
      {"its output", [&](const fs::path& f) { fs::copy_file(output, f / "a.mp4"); }, "a.mp4"},
      {"its output under a taken name's number",
       [&](const fs::path& f) { fs::copy_file(output, f / "a-7.mp4"); }, "a-7.mp4"},
      {"its output with the movie box first",
       [&](const fs::path& f) { fs::copy_file(movieFirst, f / "a.mp4"); }, "a.mp4"},
      {"its output under a name it would not get",
       [&](const fs::path& f) { fs::copy_file(output, f / "a-07.mp4"); }, ""},
      {"the output of another source",
       [&](const fs::path& f) { fs::copy_file(made / "b.mp4", f / "a.mp4"); }, ""},
      {"a video not stamped here", [&](const fs::path& f) { fs::copy_file(a, f / "a.mp4"); }, ""},
      {"its output cut short (no movie box)",
       [&](const fs::path& f) { cut(output, f / "a.mp4", 0.5); }, ""},
      {"its output with the movie box first, cut short",
       [&](const fs::path& f) { cut(movieFirst, f / "a.mp4", 0.6); }, ""},
      {"its output pointing past its end",
       [&](const fs::path& f) { pointPastTheEnd(movieFirst, f / "a.mp4"); }, ""},
      {"a link to its output", [&](const fs::path& f) { fs::create_symlink(output, f / "a.mp4"); },
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so files from earlier cases cannot match.
    const fs::path folder = dir / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    c.place(folder);
    const fs::path found = StampedAs(a, folder);
    // For a "" entry, *c.found is false, so those cases expect the empty path.
    EXPECT_EQ(found, *c.found ? folder / c.found : fs::path());
  }

  // The same output, with other settings or from a changed source.
  EXPECT_EQ(StampedAs(a, made), output);
  // Only one field differs, and the settings are restored before the source check, so that check
  // changes only the source.
  AppSettings before = settings;
  settings.timeStamp.transparency = 40;
  EXPECT_EQ(StampedAs(a, made), fs::path());
  settings = before;
  {
    // Overwriting the last byte alters the source while keeping its size; `a` is not restored, so
    // this check has to come last.
    std::fstream touch(a, std::ios::binary | std::ios::in | std::ios::out);
    touch.seekp(-1, std::ios::end);
    touch.put('\x5a');
  }
  EXPECT_EQ(StampedAs(a, made), fs::path());
}

TEST_F(ResumeTest, TheOutputOfADamagedSourceIsNeverTakenForDone) {
  const fs::path full =
      Clip("full.mp4", {.width = 160, .height = 120, .frames = 40, .gop = 5, .faststart = true});
  std::vector<test::PacketSpan> spans;
  std::string error;
  ASSERT_TRUE(test::PacketSpans(full, false, spans, error)) << error;
  ASSERT_EQ(spans.size(), 40u);
  const fs::path damaged = dir / "damaged.mp4";
  fs::copy_file(full, damaged);
  // Truncating at packet 25's offset leaves the front movie box listing all 40 packets, while the
  // data from that offset on is gone.
  fs::resize_file(damaged, static_cast<uintmax_t>(spans[25].offset));

  const fs::path out = dir / "out";
  Ran first = Run(Request({damaged}, out));
  ASSERT_EQ(first.outcomes.size(), 1u);
  // The damaged source is not reported as stamped.
  EXPECT_FALSE(first.outcomes[0].stamped);
  // What could be read is kept, but its record says the source was short.
  ASSERT_EQ(Names(out), std::vector<std::string>{"damaged.mp4"}) << first.log;
  const std::optional<std::string> record =
      FinishedOutputTag(out / "damaged.mp4", kSourceRecordKey);
  ASSERT_TRUE(record.has_value());
  EXPECT_NE(record->find("frames=short"), std::string::npos) << *record;
  // The kept output is not taken as done for the damaged source.
  EXPECT_EQ(StampedAs(damaged, out), fs::path());
}

TEST_F(ResumeTest, ARenamedOutputIsFoundUnderThePatternsName) {
  const fs::path clip = Clip("MVI_0001.MP4", {.width = 160, .height = 120, .frames = 8});
  // With renaming on, the output is named by the pattern rather than after the source.
  settings.renameOutput = 1;
  ASSERT_TRUE(SetFieldText(settings.renamePattern, "@N-20@F@f-@L@l"));
  const fs::path out = dir / "out";
  Run(Request({clip}, out));
  const std::vector<std::string> names = Names(out);
  // The digits in the expected name match the generator's default creation time,
  // 2020-12-25T21:50:38.
  ASSERT_EQ(names, std::vector<std::string>{"MVI_0001-20201225215038-201225215038.mp4"});
  // A name of the same shape with other times is another file's.
  fs::copy_file(out / names[0], out / "MVI_0001-20991225215038-201225215038-1.mp4");
  fs::copy_file(out / names[0], out / "MVI_0001-2020122521503-201225215038.mp4");
  // While the name the pattern gives exists, that file is the one found; the copy one digit short
  // is never matched.
  EXPECT_EQ(StampedAs(clip, out), out / names[0]);
  fs::remove(out / names[0]);
  // Once the pattern's own name is gone, the "-1" copy with the other times is the one found.
  EXPECT_EQ(StampedAs(clip, out), out / "MVI_0001-20991225215038-201225215038-1.mp4");
}

}  // namespace
}  // namespace quarvix
