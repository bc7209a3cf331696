// The parsed MP4/MOV state: movie header, tracks with their sample tables, and what the file
// check derives from them (start time, decode times, key-frame and rotation queries).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mp4/capture_date.h"
#include "mp4/decode_times.h"
#include "mp4/movie_tags.h"
#include "mp4/time_code.h"

namespace quarvix {

struct Mp4Track {
  uint32_t componentType = 0;
  uint32_t handlerType = 0;
  uint32_t trackId = 0;
  // The track header's "enabled" flag: a disabled track is not shown by players.
  bool enabled = true;
  uint64_t duration = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mediaTimescale = 0;
  // a, b, u, c, d, v, x, y, w; a..d normalised to -1, 0 or 1, x and y integer parts.
  std::array<int32_t, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool identity = true;

  uint8_t configurationVersion = 0;
  uint8_t profileIndication = 0;
  uint8_t profileCompatibility = 0;
  uint8_t levelIndication = 0;
  uint8_t nalLengthSize = 0;
  bool hasAvcConfig = false;
  std::vector<std::vector<uint8_t>> sps;
  std::vector<std::vector<uint8_t>> pps;

  std::vector<uint32_t> sttsCounts;
  std::vector<uint32_t> sttsDeltas;
  // Composition offsets (ctts): how far each run of samples is shown after it is decoded.
  std::vector<uint32_t> cttsCounts;
  std::vector<int32_t> cttsOffsets;
  std::vector<uint32_t> stscFirstChunk;  // zero-based
  std::vector<uint32_t> stscSamplesPerChunk;
  std::vector<uint32_t> stscDescriptionIndex;
  std::vector<uint32_t> sampleSizes;  // empty when the size is constant
  uint32_t constantSampleSize = 0;
  uint32_t sampleCount = 0;
  std::vector<uint64_t> chunkOffsets;
  std::vector<uint32_t> syncSamples;  // zero-based, ascending as in the file
  // The first sample entry's type ('avc1', 'mp4v', ...) and its bytes within the movie box
  // payload (the box copy without its 8-byte header); 0 without a sample description.
  uint32_t sampleEntryType = 0;
  uint32_t sampleEntryOffset = 0;
  uint32_t sampleEntryEnd = 0;

  // Size of sample n (n below sampleCount), from the list or the constant size.
  uint32_t SampleSize(uint32_t n) const {
    return constantSampleSize != 0 ? constantSampleSize : sampleSizes[n];
  }
};

class Mp4File {
 public:
  // Frees the box copies and every track; clears everything derived from them.
  void Reset();

  // Queries on the video track (safe to call on an empty file: they give 0 / true / 0).
  uint32_t FrameCount() const;
  bool IsKeyFrame(uint32_t n) const;
  uint32_t NextKeyFrameAtOrAfter(uint32_t n) const;
  uint32_t KeyFrameForward(uint32_t n, uint32_t k) const;
  uint32_t KeyFrameBackward(uint32_t n, uint32_t k) const;
  // Display rotation in degrees clockwise: 0, 90, 180 or 270.
  int VideoRotation() const;
  // File offset of video sample n; 0 when n is beyond the tables.
  uint64_t LocateSample(uint32_t n) const;

  // The video sample on show `time` (100 ns units) after the first one: the last whose decode
  // time is not later, counting on at the average pace past the table. 0 without a time base.
  uint32_t SampleAtTime(int64_t time) const;

  // The decode time of video sample `index` (media timescale units), going on at the average
  // pace past the table. False when the file has no usable time base.
  bool DecodeTimeOf(uint32_t index, int64_t& decodeTime) const;

  // The frame's TimeCode: start time plus adjustment plus the sample's whole seconds. False
  // (and out untouched) when the file has no usable time base for that frame.
  bool GetFrameTimeCode(uint32_t index, const TimeOffset& adjustment, TimeCode& out,
                        uint32_t& timescale, uint32_t& averageDuration) const;

  // The video's own bit rate: its samples' bytes over its duration. 0 without a duration.
  uint64_t VideoBitsPerSecond() const;

  const Mp4Track* VideoTrack() const { return videoTrack_ < 0 ? nullptr : &tracks[videoTrack_]; }
  // The ID of the video track (0 without one), by which libavformat's stream is found.
  uint32_t VideoTrackId() const { return videoTrack_ < 0 ? 0 : tracks[videoTrack_].trackId; }
  const Mp4Track* SoundTrack() const { return soundTrack_ < 0 ? nullptr : &tracks[soundTrack_]; }

  // Box copies and movie header.
  std::vector<uint8_t> ftypCopy;
  std::vector<uint8_t> moovCopy;  // the whole movie box with its 8-byte header
  uint64_t moovOffset = 0;
  uint32_t moovSize = 0;
  bool hasMovieHeader = false;
  // Movie fragments (moof boxes, or mvex in the movie box) hold the samples elsewhere.
  bool fragmented = false;
  uint64_t creationTime = 0;  // seconds since 1904-01-01 UTC (or since 1970 when small)
  uint32_t timescale = 0;
  uint64_t duration = 0;
  // From the movie's meta keys (moov/meta or moov/udta/meta), when present and readable.
  std::optional<CaptureDate> captureDate;
  // Everything the movie's tags say (the capture date among it).
  MovieTags tags;

  std::vector<Mp4Track> tracks;

  // Derived by the file check.
  TimeCode startTime;  // UTC, frameNumber 0
  DecodeTimes decodeTimes;
  uint32_t videoTimescale = 0;
  uint32_t averageFrameDuration = 0;
  uint64_t videoDuration = 0;  // decode time after the last sample, media timescale units
  uint16_t profile = 0;
  uint16_t level = 0;
  uint32_t gopLength = 1;
  // Annex B parameter sets for the access units, one per PPS (ParameterSetPrefixes).
  std::vector<std::vector<uint8_t>> parameterSetPrefixes;

  // Set by the track index; public so the index builder and tests can reach them.
  int videoTrack_ = -1;
  int soundTrack_ = -1;
};

}  // namespace quarvix
