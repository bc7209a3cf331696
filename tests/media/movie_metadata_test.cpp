/*
 * Tests the movie metadata code at two levels. At the tag level, KeptTags filters a container's
 * tags, AddTags sorts the kept ones into keys and user data, and WideCreationTime converts times
 * that do not fit 32 bits. At the file level, AmendMovieBox rewrites generated MP4s through a file
 * descriptor. The results are compared field by field with exiftool's output, and ffmpeg must
 * decode the amended file without error. A file whose movie box comes first must be left byte for
 * byte as it was.
 */
#include "media/movie_metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/clip_generator.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace quarvix {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Output(const std::string& command) {
  // pclose closes the pipe; if popen fails, the result is an empty string.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && !feof(pipe.get())) out.append(buffer, fread(buffer, 1, sizeof buffer, pipe.get()));
  return out;
}

// Returns errno when the file cannot be opened, otherwise AmendMovieBox's code; the descriptor is
// closed in both cases.
int Amend(const fs::path& path, const MovieMetadata& metadata) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = AmendMovieBox(fd, metadata);
  close(fd);
  return result;
}

TEST(MovieMetadata, KeepsWhereWhenAndByWhatNotWhatDescribesTheOldStream) {
  AVDictionary* tags = nullptr;
  for (const auto& [name, value] : ContainerTags{
           {"major_brand", "qt  "},
           {"creation_time", "2022-11-05T08:25:40.000000Z"},
           {"com.apple.quicktime.make", "Apple"},
           {"com.apple.quicktime.location.ISO6709", "+35.6895+139.6917+040.000/"},
           {"com.apple.quicktime.content.identifier", "9A1E2C9B"},
           {"com.android.capture.fps", "120.000000"},
           {"com.android.version", "13"},
           {"location", "+37.5665+126.9780/"},
           {"location-eng", "+37.5665+126.9780/"},
           {"make", "samsung"},
           {"model", ""},
           {"encoder", "Lavf59.27.100"},
           {"title", "Holidays"},
       })
    av_dict_set(&tags, name.c_str(), value.c_str(), 0);
  // Of the thirteen tags, five are kept; the dropped ones include the empty model and the
  // language-suffixed copy of location.
  const ContainerTags kept = KeptTags(tags);
  av_dict_free(&tags);
  EXPECT_EQ(kept, (ContainerTags{
                      {"com.apple.quicktime.make", "Apple"},
                      {"com.apple.quicktime.location.ISO6709", "+35.6895+139.6917+040.000/"},
                      {"com.android.version", "13"},
                      {"location", "+37.5665+126.9780/"},
                      {"make", "samsung"},
                  }));

  MovieMetadata sorted;
  AddTags(kept, sorted);
  // The three dotted names go to keys, and the two plain ones go to user data under four-byte
  // codes, location before make.
  EXPECT_EQ(sorted.keys.size(), 3u);
  EXPECT_EQ(sorted.userData, (std::vector<std::pair<uint32_t, std::string>>{
                                 {0xA978797Au, "+37.5665+126.9780/"}, {0xA96D616Bu, "samsung"}}));
}

TEST(MovieMetadata, CreationTimesPastTheThirtyTwoBitHeadersAreMarked) {
  // The last second that fits gives 0, as do empty and unparsable text; one second later gives
  // 0x100000000, which is 2^32.
  EXPECT_EQ(WideCreationTime("2040-02-06T06:28:15.000000Z"), 0u);
  EXPECT_EQ(WideCreationTime("2040-02-06T06:28:16.000000Z"), 0x100000000u);
  EXPECT_EQ(WideCreationTime("9999-12-31T23:59:59.000000Z"), 253402300799u + 2082844800u);
  EXPECT_EQ(WideCreationTime(""), 0u);
  EXPECT_EQ(WideCreationTime("tomorrow"), 0u);
}

// The headers of a real MP4 rewritten in their 64-bit form: the times change, nothing else does.
TEST(MovieMetadata, WideHeadersKeepEveryOtherField) {
  test::TempDir dir;
  const fs::path clip = dir / "clip.mp4";
  ASSERT_TRUE(test::GenerateClip(clip, {.frames = 10, .audio = true}));
  const std::string fields =
      "exiftool -args -a -G1 -MovieHeaderVersion -CreateDate -Duration -TimeScale -TrackID "
      "-TrackDuration -TrackCreateDate -MediaCreateDate -MediaDuration -MediaTimeScale -ImageSize "
      "-NextTrackID '" +
      clip.string() + "'";
  std::string before = Output(fields);
  // The generated clip's audio is Track2, so the dates of both tracks are compared.
  ASSERT_NE(before.find("-Track2:TrackID=2"), std::string::npos) << before;

  MovieMetadata metadata;
  // This is 59 seconds before the 9999-12-31T23:59:59 value above, which exiftool prints as
  // 9999:12:31 23:59:00.
  metadata.wideCreationTime = 253402300740u + 2082844800u;
  ASSERT_EQ(Amend(clip, metadata), 0);
  std::string after = Output(fields);
  for (const char* date :
       {"-QuickTime:CreateDate=", "-Track1:TrackCreateDate=", "-Track2:TrackCreateDate=",
        "-Track1:MediaCreateDate=", "-Track2:MediaCreateDate="}) {
    const size_t at = before.find(date);
    ASSERT_NE(at, std::string::npos) << date;
    // The 19 characters after each date field become the new date, and the rest of the output must
    // stay the same.
    before.replace(at + strlen(date), 19, "9999:12:31 23:59:00");
  }
  const size_t version = before.find("MovieHeaderVersion=0");
  ASSERT_NE(version, std::string::npos);
  // "MovieHeaderVersion=" is 19 characters long, so this is the version digit, changing from 0 to
  // 1.
  before[version + 19] = '1';
  EXPECT_EQ(after, before);
  // ffmpeg decodes the whole file with its errors sent to stdout, so any message fails the test.
  EXPECT_EQ(Output("ffmpeg -v error -i '" + clip.string() + "' -f null - 2>&1"), "");
}

// A movie box that is not the file's last box is left alone: moving what follows it would
// move the samples its tables point at.
TEST(MovieMetadata, OnlyAMovieBoxAtTheEndIsAmended) {
  test::TempDir dir;
  const fs::path clip = dir / "clip.mp4";
  ASSERT_TRUE(test::GenerateClip(clip, {.frames = 5, .faststart = true}));
  const std::string bytes = ReadAll(clip);
  MovieMetadata metadata;
  metadata.keys = {{"com.apple.quicktime.make", "Apple"}};
  // With faststart the movie box comes first, so the amendment is refused with EINVAL and the
  // bytes must be unchanged.
  EXPECT_EQ(Amend(clip, metadata), EINVAL);
  EXPECT_EQ(ReadAll(clip), bytes);
  EXPECT_EQ(Amend(clip, {}), 0) << "nothing to add touches nothing";
}

}  // namespace
}  // namespace quarvix
