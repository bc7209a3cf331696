#include "mp4/check_video_file.h"

#include <algorithm>
#include <limits>
#include <new>

#include "mp4/box_parser.h"
#include "mp4/extract_access_unit.h"
#include "mp4/file_reader.h"
#include "mp4/movie_tags.h"
#include "mp4/mp4_file.h"

namespace quarvix {
namespace {

constexpr uint32_t kVide = 0x76696465;  // 'vide'
constexpr uint32_t kSoun = 0x736F756E;  // 'soun'
constexpr uint32_t kSecondsFrom1904To1970 = 2082844800u;

// The original's message buffer holds 255 characters; cut there, but never inside a UTF-8
// sequence.
std::string Capped(std::string text) {
  constexpr size_t kMaxChars = 255;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool startsCharacter = (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
    if (startsCharacter && ++chars > kMaxChars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::string Bracketed(const std::string& before, const std::string& value,
                      const std::string& after) {
  return Capped(before + "<" + value + ">" + after);
}

// After a successful walk: picks the video and sound tracks and derives the time base. Gives the
// reason when the file has no usable video.
const char* BuildTrackIndex(Mp4File& file, uint64_t fileSize) {
  for (size_t i = 0; i < file.tracks.size(); ++i) {
    if (file.tracks[i].handlerType == kVide) file.videoTrack_ = static_cast<int>(i);
    if (file.tracks[i].handlerType == kSoun) file.soundTrack_ = static_cast<int>(i);
  }
  const Mp4Track* video = file.VideoTrack();
  if (!video) return "no video track";
  const uint32_t frames = video->sampleCount;
  if (frames == 0) return "no video samples";
  // A constant sample size must not claim more samples than the file holds, nor samples smaller
  // than the smallest H.264 picture (its length field, a NAL header and one byte of slice).
  if (video->constantSampleSize != 0) {
    const uint32_t smallest = (video->hasAvcConfig ? video->nalLengthSize : 1u) + 2u;
    if (video->constantSampleSize < smallest || frames > fileSize / video->constantSampleSize)
      return "stsz";
  }
  // The frame pool counts frames in a signed 32-bit value.
  if (frames > uint32_t{std::numeric_limits<int32_t>::max()}) return "too many video samples";
  if (video->mediaTimescale == 0) return "video timescale is 0";
  if (!file.hasMovieHeader) return "no movie header";

  // Times for exactly the samples that stsz lists; a short stts goes on with its last delta.
  file.decodeTimes.Clear();
  uint64_t running = 0;
  uint32_t delta = 0;
  uint64_t listed = 0;
  for (size_t i = 0; i < video->sttsCounts.size() && listed < frames; ++i) {
    delta = video->sttsDeltas[i];
    const uint64_t count = std::min<uint64_t>(video->sttsCounts[i], frames - listed);
    file.decodeTimes.AddRun(static_cast<int64_t>(running), count, delta);
    running += count * delta;
    listed += count;
  }
  if (listed < frames) {
    file.decodeTimes.AddRun(static_cast<int64_t>(running), frames - listed, delta);
    running += (frames - listed) * delta;
  }

  file.videoTimescale = video->mediaTimescale;
  file.videoDuration = running;
  const float average = static_cast<float>(running) / static_cast<float>(frames);
  file.averageFrameDuration = average >= 4294967295.0f ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(average);
  if (file.averageFrameDuration == 0) return "frame duration is 0";

  file.profile = video->profileIndication;
  file.level = video->levelIndication;
  const std::vector<uint32_t>& sync = video->syncSamples;
  file.gopLength = sync.size() >= 2 && sync[1] > sync[0] ? sync[1] - sync[0] : 1;
  file.parameterSetPrefixes = ParameterSetPrefixes(*video);

  return nullptr;
}

// The movie's tags: when and where it was recorded, and by what.
void ReadTags(Mp4File& file) {
  file.tags =
      ReadMovieTags(file.moovCopy.data() + 8, static_cast<uint32_t>(file.moovCopy.size() - 8));
  file.captureDate = file.tags.captureDate;
}

void FreeBoxCopies(Mp4File& file) {
  file.ftypCopy = {};
  file.moovCopy = {};
  file.moovOffset = 0;
  file.moovSize = 0;
}

int ParseAndIndex(Mp4File& file, FileReader& reader, CheckMode mode, const std::string& path,
                  std::string& message) {
  file.Reset();
  bool mp4Shaped;
  try {
    mp4Shaped = ScanTopLevelBoxes(file, reader, mode);
  } catch (const Mp4ParseError& error) {
    message = Capped(std::string("File check: <") + error.what() + "> in file <" + path + ">\n");
    return kCheckScanError;
  }
  const std::string notMp4 = Bracketed("", path, " is not MPEG4 format video file\n");
  const std::string fragmented =
      "mp4: " + path + " is a fragmented MP4, which cannot be stamped.\n";
  if (!mp4Shaped) {
    message = notMp4 + (file.fragmented ? fragmented : "");
    return kCheckNotMp4;
  }

  const char* problem = nullptr;
  try {
    const int walk = ParseMovieBox(file, file.moovCopy.data() + 8,
                                   static_cast<uint32_t>(file.moovCopy.size() - 8));
    if (walk == -1) {
      message = notMp4 + "mp4: " + path + " uses HEVC (H.265) video, which cannot be stamped.\n";
      return kCheckHevc;
    }
    if (file.fragmented) {
      message = notMp4 + fragmented;
      return kCheckNotMp4;
    }
    ReadTags(file);
    problem = BuildTrackIndex(file, reader.Size());
  } catch (const Mp4ParseError& error) {
    problem = error.what();
  } catch (const std::bad_alloc&) {
    problem = "out of memory";
  }
  if (problem) {
    message = Capped(std::string("Parsing moov: <") + problem + "> in file <" + path + ">\n");
    return kCheckMoovError;
  }

  return kCheckOk;
}

}  // namespace

int CheckVideoFile(Mp4File& file, const std::filesystem::path& path, CheckMode mode,
                   [[maybe_unused]] int frame, std::string& message) {
  message.clear();
  const std::string pathText = path.string();
  FileReader reader;
  int result = kCheckOk;
  if (reader.Open(path, FileReader::kRead) != 0) {
    message = Bracketed("Cannot open video file ", pathText, "\n");
    result = kCheckCannotOpen;
  } else if (mode != kPreviewFrames) {
    // Access units for the preview are not loaded here yet; that mode only proves the file
    // can still be opened.
    result = ParseAndIndex(file, reader, mode, pathText, message);
  }
  // A job keeps its box copies until the next reset.
  if (mode != kJobLoad) FreeBoxCopies(file);
  reader.Close();
  return result;
}

std::string NoRecordingTimeNote(const std::filesystem::path& path) {
  return path.string() + " has no recording time; its stamps count from 1970-01-01 00:00:00.";
}

int64_t CreationInstant(uint32_t creationTime) {
  return creationTime > kSecondsFrom1904To1970 ? int64_t{creationTime} - kSecondsFrom1904To1970
                                               : int64_t{creationTime};
}

TimeCode StartTimeFromCreation(uint32_t creationTime) {
  int64_t t = creationTime;
  if (creationTime > kSecondsFrom1904To1970) t -= kSecondsFrom1904To1970;
  const int64_t days = t / 86400;
  const int64_t secondOfDay = t % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian; t is never negative here).
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  TimeCode start;
  start.year = static_cast<int32_t>(year);
  start.month = static_cast<int32_t>(month);
  start.day = static_cast<int32_t>(day);
  start.hour = static_cast<int32_t>(secondOfDay / 3600);
  start.minute = static_cast<int32_t>(secondOfDay % 3600 / 60);
  start.second = static_cast<int32_t>(secondOfDay % 60);
  return start;
}

}  // namespace quarvix
