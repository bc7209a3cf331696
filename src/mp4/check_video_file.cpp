#include "mp4/check_video_file.h"

#include <algorithm>
#include <limits>
#include <new>

#include "mp4/box_parser.h"
#include "mp4/extract_access_unit.h"
#include "mp4/file_reader.h"
#include "mp4/mp4_file.h"
#include "platform/input_file.h"

namespace quarvix {
namespace {

constexpr uint32_t kVide = 0x76696465;  // 'vide'
constexpr uint32_t kSoun = 0x736F756E;  // 'soun'
constexpr uint32_t kAvc1 = 0x61766331;  // 'avc1'
constexpr uint32_t kAvc3 = 0x61766333;  // 'avc3'
constexpr uint64_t kSecondsFrom1904To1970 = 2082844800u;
constexpr uint64_t kLastInstant = 253402300799u;  // 9999-12-31 23:59:59 UTC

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

bool IsH264(const Mp4Track& track) {
  return track.sampleEntry == kAvc1 || track.sampleEntry == kAvc3;
}

// After a successful walk: picks the video and sound tracks and derives the time base. Gives the
// reason when the file has no usable video.
const char* BuildTrackIndex(Mp4File& file, uint64_t fileSize) {
  file.videoTrack_ = ChooseVideoTrack(file.tracks);
  for (size_t i = 0; i < file.tracks.size(); ++i)
    if (file.tracks[i].handlerType == kSoun) file.soundTrack_ = static_cast<int>(i);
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

int CheckVideoFile(Mp4File& file, const std::shared_ptr<const InputFile>& input,
                   const std::filesystem::path& path, CheckMode mode, [[maybe_unused]] int frame,
                   std::string& message) {
  message.clear();
  const std::string pathText = path.string();
  FileReader reader;
  int result = kCheckOk;
  if (reader.Attach(input) != 0) {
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

int CheckVideoFile(Mp4File& file, const std::filesystem::path& path, CheckMode mode, int frame,
                   std::string& message) {
  return CheckVideoFile(file, InputFile::Open(path), path, mode, frame, message);
}

int ChooseVideoTrack(const std::vector<Mp4Track>& tracks) {
  int firstVideo = -1;
  int firstH264 = -1;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const Mp4Track& track = tracks[i];
    if (track.handlerType != kVide) continue;
    if (track.enabled && IsH264(track)) return static_cast<int>(i);
    if (firstH264 < 0 && IsH264(track)) firstH264 = static_cast<int>(i);
    if (firstVideo < 0) firstVideo = static_cast<int>(i);
  }
  return firstH264 >= 0 ? firstH264 : firstVideo;
}

std::string VideoTrackNote(const Mp4File& file, const std::filesystem::path& path) {
  const Mp4Track* chosen = file.VideoTrack();
  const auto videoTracks = std::count_if(file.tracks.begin(), file.tracks.end(),
                                         [](const Mp4Track& t) { return t.handlerType == kVide; });
  if (!chosen || videoTracks < 2) return {};
  return "mp4: " + path.string() + " has " + std::to_string(videoTracks) + " video tracks; track " +
         std::to_string(chosen->trackId) + " is stamped and the others are left out.";
}

std::string NoRecordingTimeNote(const std::filesystem::path& path) {
  return path.string() + " has no recording time; its stamps count from 1970-01-01 00:00:00.";
}

int64_t CreationInstant(uint64_t creationTime) {
  // 2082844800 itself is 1970-01-01 00:00:00 counted from 1904: a camera's "no time".
  const uint64_t unix =
      creationTime >= kSecondsFrom1904To1970 ? creationTime - kSecondsFrom1904To1970 : creationTime;
  // Past the last second of 9999 no calendar field could hold it: as good as no time.
  return unix <= kLastInstant ? static_cast<int64_t>(unix) : 0;
}

bool HasRecordingTime(uint64_t creationTime) {
  return CreationInstant(creationTime) != 0;
}

TimeCode StartTimeFromCreation(uint64_t creationTime) {
  return TimeCodeFromSeconds(CreationInstant(creationTime));
}

}  // namespace quarvix
