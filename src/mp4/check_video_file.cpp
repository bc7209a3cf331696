#include "mp4/check_video_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "mp4/box_parser.h"
#include "mp4/extract_access_unit.h"
#include "mp4/file_reader.h"
#include "mp4/movie_tags.h"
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
constexpr const char* kNoTimescale = "video timescale is 0";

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
  return track.sampleEntryType == kAvc1 || track.sampleEntryType == kAvc3;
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
  if (video->mediaTimescale == 0) return kNoTimescale;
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

constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// The length of an MPEG-4 descriptor: up to four bytes of seven bits each.
uint32_t DescriptorLength(BoxCursor& c) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = c.U8();
    length = length << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return length;
}

// The object type of an 'mp4v' entry's decoder configuration (in its esds box), which tells
// MPEG-4 Part 2 from MPEG-1, MPEG-2 and JPEG; 0 when it cannot be read.
uint8_t Mpeg4ObjectType(const Mp4File& file, const Mp4Track& track) {
  if (file.moovCopy.size() < 8 || track.sampleEntryEnd > file.moovCopy.size() - 8) return 0;
  const uint8_t* payload = file.moovCopy.data() + 8;
  const uint32_t end = track.sampleEntryEnd;
  try {
    // The entry's children follow its 8-byte header and the 78 bytes of a visual sample entry.
    for (uint32_t at = track.sampleEntryOffset + 8 + 78; at < end && end - at >= 8;) {
      BoxCursor box{payload, end, at, "esds"};
      const uint32_t size = box.U32();
      const uint32_t type = box.U32();
      if (size < 8 || size > end - at) return 0;
      if (type == Tag("esds")) {
        BoxCursor c{payload, at + size, box.pos, "esds"};
        c.Skip(4);                     // version and flags
        if (c.U8() != 0x03) return 0;  // the elementary stream descriptor
        DescriptorLength(c);
        c.Skip(2);  // stream id
        const uint8_t flags = c.U8();
        if (flags & 0x80) c.Skip(2);       // the stream it depends on
        if (flags & 0x40) c.Skip(c.U8());  // a URL
        if (flags & 0x20) c.Skip(2);       // the clock reference stream
        if (c.U8() != 0x04) return 0;      // the decoder configuration
        DescriptorLength(c);
        return c.U8();
      }
      at += size;
    }
  } catch (const Mp4ParseError&) {
  }
  return 0;
}

// What video a sample entry holds, for a user: "MPEG-4 Part 2 video", or the entry's code.
std::string VideoKind(const Mp4File& file, const Mp4Track& track) {
  switch (track.sampleEntryType) {
    case Tag("mp4v"):
      switch (Mpeg4ObjectType(file, track)) {
        case 0x60:
        case 0x61:
        case 0x62:
        case 0x63:
        case 0x64:
        case 0x65:
          return "MPEG-2 video";
        case 0x6A:
          return "MPEG-1 video";
        case 0x6C:
          return "Motion JPEG video";
        default:
          return "MPEG-4 Part 2 video";
      }
    case Tag("s263"):
    case Tag("h263"):
    case Tag("H263"):
      return "H.263 video";
    case Tag("jpeg"):
    case Tag("mjpa"):
    case Tag("mjpb"):
    case Tag("MJPG"):
    case Tag("AVDJ"):
    case Tag("dmb1"):
      return "Motion JPEG video";
    case Tag("mjp2"):
      return "Motion JPEG 2000 video";
    case Tag("apch"):
    case Tag("apcn"):
    case Tag("apcs"):
    case Tag("apco"):
    case Tag("ap4h"):
    case Tag("ap4x"):
      return "Apple ProRes video";
    case Tag("av01"):
      return "AV1 video";
    case Tag("vp08"):
      return "VP8 video";
    case Tag("vp09"):
      return "VP9 video";
    case Tag("dvc "):
    case Tag("dvcp"):
    case Tag("dvpp"):
    case Tag("dv5n"):
    case Tag("dv5p"):
    case Tag("dvh2"):
    case Tag("dvh3"):
    case Tag("dvh5"):
    case Tag("dvh6"):
    case Tag("dvhp"):
    case Tag("dvhq"):
      return "DV video";
    case Tag("mp1v"):
      return "MPEG-1 video";
    case Tag("mp2v"):
    case Tag("m2v1"):
    case Tag("mx3n"):
    case Tag("mx3p"):
    case Tag("mx4n"):
    case Tag("mx4p"):
    case Tag("mx5n"):
    case Tag("mx5p"):
      return "MPEG-2 video";
    case Tag("AVdn"):
    case Tag("AVdh"):
      return "Avid DNxHD video";
    case Tag("CFHD"):
      return "CineForm video";
    case Tag("raw "):
    case Tag("2vuy"):
    case Tag("yuv2"):
    case Tag("v210"):
      return "uncompressed video";
    default:
      break;
  }
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(track.sampleEntryType >> shift & 0xFF);
    code += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return "video of type '" + code + "'";
}

// What video the file holds when none of its video tracks is H.264 (HEVC aside, which the walk
// reports); empty when one is, or when nothing is known about them.
std::string OtherVideo(const Mp4File& file) {
  const Mp4Track* other = nullptr;
  for (const Mp4Track& track : file.tracks) {
    if (track.handlerType != kVide) continue;
    if (track.hasAvcConfig || track.sampleEntryType == kAvc1 || track.sampleEntryType == kAvc3)
      return {};
    if (!other && track.sampleEntryType != 0) other = &track;
  }
  return other ? VideoKind(file, *other) : std::string();
}

// What a path that is no regular file is, for a user; empty for a regular file (or one that
// cannot be looked at: opening it says why).
std::string NotAFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "a device";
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
    if (const std::string video = OtherVideo(file); !video.empty()) {
      message = Capped("mp4: " + path + " uses " + video + ", which cannot be stamped.\n");
      return kCheckOtherCodec;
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
    // What that means for the user, where the box's own words do not say it.
    if (std::strcmp(problem, kNoTimescale) == 0)
      message += Capped("mp4: " + path +
                        " gives its video no time scale, so its frames have no times; it cannot "
                        "be stamped.\n");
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
    // Said as it is, instead of the reader's complaint about a file it cannot open.
    const std::string kind = NotAFile(path);
    message = kind.empty() ? Bracketed("Cannot open video file ", pathText, "\n")
                           : Bracketed("", pathText, " is " + kind + ", not a video file.\n");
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
