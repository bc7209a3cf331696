// The descriptive metadata an output keeps from its source (GPS position, make, model, software,
// capture date), written in the layout the source used, and the movie box amended to carry it.
// libavformat's mp4 muxer writes neither QuickTime user-data text atoms nor 64-bit header times,
// so the finished movie box is amended in place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVDictionary;

namespace quarvix {

// Container tags by libavformat's names: reverse-DNS names for QuickTime keys
// ("com.apple.quicktime.make"), plain names for user-data atoms ("make" for the ©mak atom).
using ContainerTags = std::vector<std::pair<std::string, std::string>>;

// The tags of a source's container that its output keeps, in the dictionary's order.
ContainerTags KeptTags(const AVDictionary* containerTags);

struct MovieMetadata {
  // QuickTime metadata keys ('mdta') with UTF-8 values, as phones write them into moov/meta.
  ContainerTags keys;
  // QuickTime user-data text atoms under moov/udta: FourCC and UTF-8 text.
  std::vector<std::pair<uint32_t, std::string>> userData;
  // The recording's creation time in seconds since 1904-01-01 when it needs the 64-bit form of
  // the movie, track and media headers (after 2040-02-06); 0 otherwise.
  uint64_t wideCreationTime = 0;

  bool empty() const { return keys.empty() && userData.empty() && wideCreationTime == 0; }
};

// Sorts kept tags back into their layouts: reverse-DNS names become keys, the user-data names
// their atoms.
void AddTags(const ContainerTags& tags, MovieMetadata& out);

// The creation time the muxer writes for an ISO 8601 "creation_time" tag, in seconds since
// 1904-01-01, when it does not fit the 32-bit header fields; 0 when it fits or cannot be read.
uint64_t WideCreationTime(const std::string& creationTimeTag);

// Rewrites the movie box at the end of the file `fd` (as the mp4 muxer leaves it) with
// `metadata` added. 0, or an errno value: EINVAL when the file does not end with a movie box
// that can be amended, others when it cannot be read or written.
int AmendMovieBox(int fd, const MovieMetadata& metadata);

}  // namespace quarvix
