// What stamping keeps of a clip's timing, size and sound, run as the built program on clips that
// ffmpeg writes with frame times off any grid, gaps, late sound and extra tracks, and read back
// by ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::CliResult;

// Runs the command through the shell and collects its standard output in chunks of up to 4095
// characters until end of file. pclose is the deleter, so the pipe closes when the function
// returns. If popen fails, the pipe is null, the loop never runs and the result is empty.
std::string Shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// Wraps the path in single quotes so that spaces and other shell characters in it reach ffmpeg or
// ffprobe as one argument.
std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// Takes either a plain number or a fraction "N/D". For example, "1/90000" gives 1.11e-5 s and
// "1/600" gives about 0.001667 s.
double Seconds(const std::string& rational) {
  const size_t slash = rational.find('/');
  if (slash == std::string::npos) return std::stod(rational);
  return std::stod(rational.substr(0, slash)) / std::stod(rational.substr(slash + 1));
}

// What ffprobe reads of a file: its first video and sound streams and every picture shown.
struct Timing {
  bool hasAudio = false;
  double videoStart = 0, videoEnd = 0;
  double audioStart = 0, audioEnd = 0;
  int audioChannels = 0;
  int width = 0, height = 0;
  double videoBitrate = 0;
  double tick = 0;             // the video stream's time base, seconds
  std::vector<double> frames;  // when each picture is shown, seconds
};

// Runs ffprobe twice. The first run reads per-stream fields as key=value lines, since nw=1 drops
// the section wrappers. The second reads one timestamp per decoded frame of the first video stream
// and turns it into seconds with the time base from the first run.
Timing Probe(const std::filesystem::path& file) {
  Timing t;
  std::istringstream fields(
      Shell("ffprobe -v error -show_entries stream=codec_type,width,height,channels,time_base,"
            "start_time,duration,bit_rate -of default=nw=1 " +
            Quoted(file)));
  // Says which stream the following lines belong to. This relies on ffprobe printing codec_type
  // before the other fields of each stream; fields seen before any codec_type are ignored.
  enum { kNone, kVideo, kAudio, kSkip } current = kNone;
  bool seenVideo = false;
  double start = 0;
  for (std::string line; std::getline(fields, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_type") {
      // Only the first video stream and the first sound stream are kept. Later streams of either
      // kind, and streams of other types, become kSkip. In three_tracks.mp4, for example, the
      // second and third sound tracks are ignored, so their channels never overwrite the first
      // track's.
      current = value == "video" && !seenVideo    ? kVideo
                : value == "audio" && !t.hasAudio ? kAudio
                                                  : kSkip;
      seenVideo |= current == kVideo;
      t.hasAudio |= current == kAudio;
      continue;
    }
    // A value of N/A is skipped so that stod never sees it, and the field keeps its default of 0.
    if (value == "N/A" || current == kSkip || current == kNone) continue;
    // start is kept across lines because start_time is printed before duration, so the duration
    // can become an end time. For example, start 0.5 and duration 2 give an end of 2.5.
    if (key == "start_time") start = std::stod(value);
    if (current == kVideo) {
      if (key == "width") t.width = std::stoi(value);
      if (key == "height") t.height = std::stoi(value);
      if (key == "time_base") t.tick = Seconds(value);
      if (key == "start_time") t.videoStart = start;
      if (key == "duration") t.videoEnd = start + std::stod(value);
      if (key == "bit_rate") t.videoBitrate = std::stod(value);
    } else {
      if (key == "channels") t.audioChannels = std::stoi(value);
      if (key == "start_time") t.audioStart = start;
      if (key == "duration") t.audioEnd = start + std::stod(value);
    }
  }
  // best_effort_timestamp is in ticks of the stream's time base. For example, 5400 ticks × 1/90000
  // gives 0.06 s. An empty line or N/A adds no frame.
  std::istringstream frames(
      Shell("ffprobe -v error -select_streams v:0 -show_entries "
            "frame=best_effort_timestamp -of csv=p=0 " +
            Quoted(file)));
  for (std::string line; std::getline(frames, line);)
    if (!line.empty() && line != "N/A") t.frames.push_back(std::stoll(line) * t.tick);
  return t;
}

class CliTiming : public ::testing::Test {
 protected:
  // Stamp writes into dir/out, so the folder must exist before any test runs.
  void SetUp() override { std::filesystem::create_directories(dir / "out"); }

  // Writes `name` with ffmpeg's `arguments` (its inputs, filters and codecs).
  std::filesystem::path Make(const std::string& name, const std::string& arguments) {
    const auto path = dir / name;
    // -y lets ffmpeg overwrite the file, and 2>&1 folds ffmpeg's errors into said, which is shown
    // if no file appears. EXPECT rather than ASSERT means the path is returned even then.
    const std::string said =
        Shell("ffmpeg -hide_banner -v error -y " + arguments + " " + Quoted(path) + " 2>&1");
    EXPECT_TRUE(std::filesystem::exists(path)) << said;
    return path;
  }

  // Stamps `input` into dir/out with `options`.
  CliResult Stamp(const std::filesystem::path& input, std::vector<std::string> options = {}) {
    // Builds the command line as "stamp <options> --json -o dir/out <input>" and runs it with dir
    // as the working directory.
    options.insert(options.begin(), "stamp");
    options.insert(options.end(), {"--json", "-o", (dir / "out").string(), input.string()});
    return test::RunCli(std::move(options), dir.path());
  }

  // The lines of the run's log that speak of the file `name` by name (its progress aside).
  std::vector<std::string> LinesAbout(const CliResult& run, const std::string& name) {
    std::vector<std::string> lines;
    for (const std::string& line : test::Lines(run.err))
      if (line.rfind(name + ": ", 0) == 0 && line.back() != '%') lines.push_back(line);
    return lines;
  }

  test::TempDir dir;
};

// Frame N is shown at N/30 s plus 9 ms × mod(7N, 5), which is 0 to 36 ms, plus 0.6 s from frame 40
// on. For example, frame 3 falls at 0.1 + 0.009 = 0.109 s. The "\\," escapes keep the commas
// inside the expression instead of splitting the filter chain.
constexpr const char* kJitter =
    "-f lavfi -i \"testsrc2=size=320x240:rate=30:duration=4,settb=1/90000,"
    "setpts='(N/30+0.009*mod(N*7\\,5)+if(gte(N\\,40)\\,0.6\\,0))/TB'\" "
    "-f lavfi -i sine=frequency=330:duration=4 -fps_mode vfr -enc_time_base 1/90000 "
    "-c:v libx264 -preset ultrafast -c:a aac";

TEST_F(CliTiming, EveryFrameKeepsItsOwnTimeAndTheSoundItsPlace) {
  const struct {
    const char* file;
    std::string make;
    int speedUp = 1;
    bool checkBitrate = false;
  } cases[] = {
      // Frame times 0-36 ms off a 30 fps grid and a 0.6 s gap, as phones and thermal cameras
      // write them; the rate control still spends the bit rate asked for.
      {"jitter.mp4", kJitter, 1, true},
      {"jitter_fast.mp4", kJitter, 3},
      // One second at 15 fps in low light, then 30 fps.
      {"rate_change.mp4",
       "-f lavfi -i \"testsrc2=size=320x240:rate=30:duration=4,settb=1/90000,"
       "setpts='if(lt(N\\,15)\\,N/15\\,1+(N-15)/30)/TB'\" -f lavfi -i sine=duration=3 "
       "-frames:v 75 -fps_mode vfr -enc_time_base 1/90000 -c:v libx264 -preset ultrafast "
       "-c:a aac"},
      {"gap_at_5.mp4",
       "-f lavfi -i \"testsrc2=size=320x240:rate=30:duration=4,settb=1/90000,"
       "setpts='(N/30+if(gte(N\\,5)\\,0.5\\,0))/TB'\" -f lavfi -i sine=duration=2.5 "
       "-frames:v 60 -fps_mode vfr -enc_time_base 1/90000 -c:v libx264 -preset ultrafast "
       "-c:a aac"},
      // A phone's live picture: 1.2 s in a 600 timescale, frame lengths of 19 to 21 ticks.
      {"live.mov",
       "-f lavfi -i \"testsrc2=size=320x240:rate=30:duration=2,settb=1/600,"
       "setpts='N*20+if(gt(N\\,0)\\,mod(N*7\\,3)-1\\,0)'\" -f lavfi -i sine=duration=1.233 "
       "-frames:v 37 -fps_mode vfr -enc_time_base 1/600 -video_track_timescale 600 "
       "-c:v libx264 -preset ultrafast -c:a aac -f mov"},
      // Sound that an edit list starts 1.5 s in, re-encoded on the way.
      {"late_pcm.mov",
       "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -itsoffset 1.5 "
       "-f lavfi -i sine=duration=1.5 -c:v libx264 -preset ultrafast -c:a pcm_s16le -f mov"},
      {"late_mp3.mov",
       "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -itsoffset 1.5 "
       "-f lavfi -i sine=duration=1.5 -ac 1 -c:v libx264 -preset ultrafast -c:a libmp3lame "
       "-f mov"},
      // Pictures that start half a second after the sound.
      {"late_picture.mov",
       "-copyts -f lavfi -i \"testsrc2=size=320x240:rate=30:duration=2,setpts=PTS+0.5/TB\" "
       "-f lavfi -i sine=duration=2.5 -fps_mode passthrough -c:v libx264 -preset ultrafast "
       "-c:a pcm_s16le -f mov"},
      // 4 s of sound after the last picture.
      {"long_sound.mp4",
       "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=6 "
       "-c:v libx264 -preset ultrafast -c:a aac"},
  };
  // Each case makes its own input, stamps it with a bit rate of 2 and, where asked, a speed-up,
  // and compares ffprobe's view of the input and the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto input = Make(c.file, c.make);
    std::vector<std::string> options = {"--bitrate", "2"};
    if (c.speedUp > 1) options.insert(options.end(), {"--speed-up", std::to_string(c.speedUp)});
    const CliResult run = Stamp(input, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The output keeps the input's stem but always ends in .mp4, so live.mov becomes out/live.mp4.
    const auto output = (dir / "out" / c.file).replace_extension(".mp4");
    const Timing in = Probe(input), out = Probe(output);
    const double step = c.speedUp;

    ASSERT_FALSE(in.frames.empty());
    // With a speed-up every speedUp-th input frame is kept, which is the ceiling of n / speedUp.
    // For example, 120 frames at speed-up 3 give 40, and 121 would give 41.
    ASSERT_EQ(out.frames.size(), (in.frames.size() + c.speedUp - 1) / c.speedUp);
    for (size_t k = 0; k < out.frames.size(); ++k)
      ASSERT_NEAR(out.frames[k], in.frames[k * c.speedUp] / step, in.tick) << "frame " << k;
    // The mean frame length is the tolerance for the video's end. For example, 4 s over 120 frames
    // gives 0.0333 s.
    const double frame = (in.videoEnd - in.videoStart) / in.frames.size();
    EXPECT_NEAR(out.videoStart, in.videoStart / step, in.tick);
    EXPECT_NEAR(out.videoEnd, in.videoEnd / step, frame);
    ASSERT_EQ(out.hasAudio, in.hasAudio);
    // Sound start and end are allowed 50 ms either way, scaled by the same speed-up as the
    // pictures.
    EXPECT_NEAR(out.audioStart, in.audioStart / step, 0.05);
    EXPECT_NEAR(out.audioEnd, in.audioEnd / step, 0.05);
    EXPECT_EQ(out.audioChannels, in.audioChannels);
    // Only the first jitter case checks the bit rate. Its result must land between 1 and 4 million
    // bits per second for the requested 2.
    if (c.checkBitrate) {
      EXPECT_GT(out.videoBitrate, 1.0e6);
      EXPECT_LT(out.videoBitrate, 4.0e6);
    }
  }
}

TEST_F(CliTiming, EachPartOfTheSoundThatIsNotKeptAsItWasGetsOneLine) {
  const std::string video = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 ";
  // Builds "pan=22.2|c0=c0|…|c23=c0", so all 24 channels of the 22.2 layout carry the one sine
  // input.
  std::string everyChannel = "pan=22.2";
  for (int c = 0; c < 24; ++c) everyChannel += "|c" + std::to_string(c) + "=c0";
  const struct {
    const char* file;
    std::string make;
    std::vector<std::string> lines;
    int channels;
  } cases[] = {
      {"three_tracks.mp4",
       video + "-f lavfi -i sine=duration=1 -f lavfi -i sine=f=600:duration=1 "
               "-f lavfi -i sine=f=900:duration=1 -map 0 -map 1 -map 2 -map 3 -c:v libx264 "
               "-preset ultrafast -c:a aac",
       {"three_tracks.mp4: the second sound track is left out.",
        "three_tracks.mp4: the third sound track is left out."},
       1},
      // More channels than the AAC encoder takes.
      {"wide.mov",
       video + "-f lavfi -i sine=duration=1 -af '" + everyChannel +
           "' -c:v libx264 -preset ultrafast -c:a pcm_s16le -f mov",
       {"wide.mov: 24-channel sound mixed down to stereo."},
       2},
      // Kept as they are: 6.1, and mono MP3 whose MP4 sample entry claims two channels.
      {"surround.mov",
       video + "-f lavfi -i sine=duration=1 -af aformat=channel_layouts=6.1 -c:v libx264 "
               "-preset ultrafast -c:a pcm_s16le -f mov",
       {},
       7},
      {"mono.mp4",
       video + "-f lavfi -i sine=duration=1 -ac 1 -c:v libx264 -preset ultrafast "
               "-c:a libmp3lame",
       {},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto input = Make(c.file, c.make);
    const CliResult run = Stamp(input);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // An empty expected list means the file's sound was kept as it was and the log says nothing
    // about it.
    EXPECT_EQ(LinesAbout(run, c.file), c.lines) << run.err;
    const Timing out = Probe((dir / "out" / c.file).replace_extension(".mp4"));
    EXPECT_EQ(out.audioChannels, c.channels);
  }

  // A sound track in a format nothing here can read.
  const auto input = Make("unreadable.mp4", video +
                                                "-f lavfi -i sine=duration=1 -c:v libx264 "
                                                "-preset ultrafast -c:a aac");
  std::string bytes;
  {
    std::ifstream in(input, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // entry is the first "mp4a" in the file. The pattern search starts at the first "esds" after it,
  // so it lands within that sound track's data.
  const size_t entry = bytes.find("mp4a");
  const size_t config = bytes.find("\x04\x80\x80\x80", bytes.find("esds", entry));
  ASSERT_NE(config, std::string::npos);
  // Four bytes are replaced by four, so the file keeps its length and no box size or chunk offset
  // has to change.
  bytes.replace(entry, 4, "zzzz");
  bytes[config + 5] = '\xEE';  // no audio object type
  // Overwrites the input in place with the edited bytes before it is stamped.
  std::ofstream(input, std::ios::binary) << bytes;
  const CliResult run = Stamp(input);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The line names the track by the type that was written into its sample entry.
  EXPECT_EQ(LinesAbout(run, "unreadable.mp4"),
            std::vector<std::string>{
                "unreadable.mp4: the sound track (zzzz) cannot be read; it is left out."});
}

TEST_F(CliTiming, AnOddPictureSizeIsTakenDownToEvenWithALine) {
  const auto input = Make("odd.mp4",
                          "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "
                          "-vf format=yuv444p,crop=319:239:0:0 -c:v libx264 -preset ultrafast");
  const CliResult run = Stamp(input);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // With --json, standard output carries the result record, and it must still say stamped.
  EXPECT_NE(run.out.find("\"status\": \"stamped\""), std::string::npos) << run.out;
  EXPECT_EQ(LinesAbout(run, "odd.mp4"),
            std::vector<std::string>{"odd.mp4: the picture is 319 x 239 pixels; H.264 needs even "
                                     "sides, so the output is 318 x 238."});
  const Timing out = Probe(dir / "out" / "odd.mp4");
  EXPECT_EQ(out.width, 318);
  EXPECT_EQ(out.height, 238);
  // One second at 25 fps gives 25 frames, so making the sides even drops no picture.
  EXPECT_EQ(out.frames.size(), 25u);
}

}  // namespace
}  // namespace quarvix
