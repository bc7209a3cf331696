// What an output keeps of its one source, through the real batch: the video track the file
// check chose, the recording as it was when its run began, recording times past 2040 and the
// source's own metadata, each read back by tools independent of ours (ffprobe's libraries,
// exiftool).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "engine/back_ends.h"
#include "engine/batch_run.h"
#include "engine/job_controller.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/batch_fixture.h"
#include "support/box_builder.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/movie_box_edit.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::ClipOptions;
using test::MediaInfo;

std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// exiftool's view of the tags a recording's metadata lives in: the QuickTime keys, the user
// data and the movie, track and media headers' creation times. One "-Group:Tag=value" each.
std::set<std::string> ExiftoolView(const fs::path& file) {
  const std::string out = Output(
      "exiftool -args -G1 -a -Keys:all -UserData:all -QuickTime:CreateDate "
      "-Track1:TrackCreateDate -Track1:MediaCreateDate '" +
      file.string() + "' 2>/dev/null");
  std::set<std::string> tags;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The muxer that wrote a file names itself; an output names its own.
    if (line.rfind("-Keys:Encoder=", 0) != 0 &&
        line.rfind("-UserData:SoftwareVersion=Lavf", 0) != 0)
      tags.insert(line);
  }
  return tags;
}

Box TextAtom(const char* letters, const std::string& text) {
  Box atom(std::string("\xA9") + letters);
  atom.U16(static_cast<uint16_t>(text.size())).U16(0x15C7).Chars(text);
  return atom;
}

class KeptSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state.pool.Allocate());
    ResetSettings(settings);
    settings.outputSizeIndex = 7;  // the source's own size
    formats = FormatTables::Defaults();
    fs::create_directories(dir / "out");
  }

  fs::path Clip(const std::string& name, const ClipOptions& clipOptions) {
    std::string error;
    const auto path = dir / name;
    EXPECT_TRUE(test::GenerateClip(path, clipOptions, &error)) << error;
    return path;
  }

  // Stamps the files into dir/out, with the job threads changed by `threads` when given.
  void Stamp(std::vector<fs::path> files, const std::function<void(JobThreads&)>& threads = {}) {
    BatchRequest request;
    request.files = std::move(files);
    request.outputFolder = dir / "out";
    request.description = JobDescriptionFrom(settings);
    BatchRun run(state, formats, callbacks, powerOff);
    if (threads) {
      JobThreads changed = JobThreadsFor(request.description);
      threads(changed);
      run.SetJobThreads(changed);
    }
    ASSERT_TRUE(test::StartAsFrontEnd(run, request, formats, callbacks));
    run.Wait();
    stamped = run.StampedCount();
  }

  MediaInfo Inspect(const fs::path& path) {
    MediaInfo info;
    std::string error;
    EXPECT_TRUE(test::InspectMedia(path, info, false, error)) << error;
    return info;
  }

  test::TempDir dir;
  JobState state;
  AppSettings settings;
  FormatTables formats;
  test::LogCollector callbacks;
  test::NoPowerOff powerOff;
  int stamped = 0;
};

// The tags of the phones' two layouts: an iPhone's keys in the movie's meta box, an Android
// phone's position in the user data beside its version key, and a camera's make, model and
// software as user-data atoms.
TEST_F(KeptSourceTest, TheOutputKeepsPositionMakeModelSoftwareAndCaptureDateAsStored) {
  ASSERT_FALSE(Output("exiftool -ver").empty()) << "exiftool is not installed";
  const struct {
    const char* name;
    bool mov;
    std::vector<Box> added;
    std::vector<std::string> some;  // tags the fixture has to hold
  } cases[] = {
      {"IMG_0001.MOV",
       true,
       {test::MetaKeys({{"com.apple.quicktime.location.accuracy.horizontal", "14.285014"},
                        {"com.apple.quicktime.location.ISO6709", "+35.6895+139.6917+040.000/"},
                        {"com.apple.quicktime.make", "Apple"},
                        {"com.apple.quicktime.model", "iPhone 12"},
                        {"com.apple.quicktime.software", "16.1"},
                        {"com.apple.quicktime.creationdate", "2022-11-05T11:25:40+0300"}})},
       {"-Keys:Make=Apple", "-Keys:CreationDate=2022:11:05 11:25:40+03:00"}},
      {"VID_20221105_112540.mp4",
       false,
       {Box("udta").Add(TextAtom("xyz", "-33.8688+151.2093/")),
        test::MetaKeys({{"com.android.version", "13"}})},
       {"-Keys:AndroidVersion=13",
        "-UserData:GPSCoordinates=33 deg 52' 7.68\" S, 151 deg 12' "
        "33.48\" E"}},
      {"CAM00001.MOV",
       true,
       {Box("udta")
            .Add(TextAtom("mak", "Canon"))
            .Add(TextAtom("mod", "Canon EOS R6"))
            .Add(TextAtom("swr", "Firmware Version 1.8.1"))
            .Add(TextAtom("day", "2022-11-05T11:25:40+0100"))},
       {"-UserData:Model=Canon EOS R6", "-UserData:SoftwareVersion=Firmware Version 1.8.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = Clip(c.name, {.frames = 10, .audio = true, .mov = c.mov});
    for (const Box& box : c.added) ASSERT_TRUE(test::AddToMovieBox(input, box));
    Stamp({input});
    ASSERT_EQ(stamped, 1) << callbacks.log();

    const fs::path output = (dir / "out" / c.name).replace_extension(".mp4");
    const std::set<std::string> source = ExiftoolView(input);
    for (const std::string& tag : c.some) EXPECT_TRUE(source.count(tag)) << tag;
    // Besides the source's own tags the output holds only the record of what it was made from.
    std::set<std::string> kept = ExiftoolView(output);
    EXPECT_EQ(std::erase_if(kept,
                            [](const std::string& tag) {
                              return tag.starts_with("-Keys:OrgQuarvixSource=quarvix-source/1 ");
                            }),
              1u);
    EXPECT_EQ(kept, source);
    fs::remove(output);
  }
}

// Recordings after 2040-02-06 have movie headers of version 1 (64-bit times); up to the end of
// 9999 they stamp, and the output's headers keep the time whole.
TEST_F(KeptSourceTest, MovieHeadersOfVersionOneStampUpTo9999) {
  constexpr uint64_t kFrom1904 = 2082844800;
  const struct {
    uint64_t unix;
    const char* name;
    const char* createDate;
  } cases[] = {
      {2540203200, "clip-500630120000.mp4", "-QuickTime:CreateDate=2050:06:30 12:00:00"},
      {253402300740, "clip-991231235900.mp4", "-QuickTime:CreateDate=9999:12:31 23:59:00"},
  };
  settings.renameOutput = 1;
  ASSERT_TRUE(SetFieldText(settings.renamePattern, "@N-@F@f"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = Clip("clip.mp4", {.frames = 10, .audio = true});
    ASSERT_TRUE(test::ReplaceInMovieBox(input, test::Mvhd(c.unix + kFrom1904, 1000, 400, 1)));
    Stamp({input});
    ASSERT_EQ(stamped, 1) << callbacks.log();
    // Named after the first frame's stamped time.
    const fs::path output = dir / "out" / c.name;
    ASSERT_TRUE(fs::exists(output)) << callbacks.log();
    EXPECT_EQ(Inspect(output).creationTime, Inspect(input).creationTime);
    const std::set<std::string> tags = ExiftoolView(output);
    const std::string date = std::string(c.createDate).substr(std::string(c.createDate).find('='));
    EXPECT_TRUE(tags.count(c.createDate)) << *tags.begin();
    EXPECT_TRUE(tags.count("-Track1:TrackCreateDate" + date));
    EXPECT_TRUE(tags.count("-Track1:MediaCreateDate" + date));
    fs::remove(output);
  }
}

// Two video tracks: the file check, the time codes, the decoder and the output all take the
// first enabled H.264 track, and the log says which.
TEST_F(KeptSourceTest, OneVideoTrackOfSeveralIsStampedWhole) {
  const fs::path first =
      Clip("first.mp4", {.fpsNum = 25, .frames = 50, .audio = true, .creationTime = 1608933038});
  const fs::path second = Clip("second.mp4", {.fpsNum = 10, .frames = 50});
  const struct {
    const char* name;
    const char* dispositions;
    double seconds;
    int track;
  } cases[] = {
      {"both.mp4", "", 2.0, 1},
      {"firstoff.mp4", "-disposition:v:0 0 -disposition:v:1 default", 5.0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / c.name;
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + first.string() + "' -i '" + second.string() +
                           "' -map 0:v -map 1:v -map 0:a -c copy " + c.dispositions + " '" +
                           input.string() + "'")
                              .c_str()),
              0);
    Stamp({input});
    ASSERT_EQ(stamped, 1) << callbacks.log();
    const MediaInfo out = Inspect(dir / "out" / c.name);
    EXPECT_EQ(out.videoPackets, 50);
    EXPECT_NEAR(out.videoEnd, c.seconds, 0.01);
    EXPECT_NE(
        callbacks.log().find("mp4: " + input.string() + " has 2 video tracks; track " +
                             std::to_string(c.track) + " is stamped and the others are left out."),
        std::string::npos)
        << callbacks.log();
  }
}

// Renamed over or written while it is stamped: the output is the recording that was there when
// the run began, whole, or nothing; never a mix of two called stamped.
TEST_F(KeptSourceTest, AnInputChangedDuringItsRunIsNeverMixed) {
  const fs::path newer =
      Clip("newer.mp4", {.width = 160, .height = 120, .frames = 10, .audio = true});
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool kept;
    const char* line;
  } cases[] = {
      {"renamed over",
       [&](const fs::path& input) {
         fs::copy_file(newer, dir / "swap.mp4");
         fs::rename(dir / "swap.mp4", input);
       },
       true,
       " was replaced or moved while it was being stamped; the output holds the recording "
       "that was there when its run began."},
      {"written", [](const fs::path& input) { std::ofstream(input, std::ios::app) << "more"; },
       false, " changed while it was being stamped; its output is not kept."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path input = Clip("clip.mp4", {.frames = 50, .audio = true});
    // Once the file check has read the file and before anything else does.
    Stamp({input}, [&](JobThreads& threads) {
      threads.probe = [&, probe = threads.probe](StampJob& job) {
        c.change(input);
        return probe(job);
      };
    });
    const std::string log = callbacks.log();
    EXPECT_NE(log.find("engine: " + input.string() + c.line), std::string::npos) << log;
    EXPECT_EQ(stamped, c.kept ? 1 : 0) << log;
    if (c.kept) {
      const MediaInfo out = Inspect(dir / "out" / "clip.mp4");
      EXPECT_EQ(out.width, 320);
      EXPECT_EQ(out.videoPackets, 50);
      EXPECT_NEAR(out.videoEnd, 2.0, 0.01);
      EXPECT_NEAR(out.audioEnd, 2.0, 0.05);
    }
    EXPECT_EQ(fs::exists(dir / "out" / "clip.mp4"), c.kept);
    fs::remove(dir / "out" / "clip.mp4");
  }
}

}  // namespace
}  // namespace quarvix
