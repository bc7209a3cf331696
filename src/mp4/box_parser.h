// Reading the MP4/MOV box tree: the scan of the top-level boxes (which copies the movie box into
// memory) and the walk of the movie box that fills Mp4File. Both raise Mp4ParseError; the file
// check turns it into a result code, so the exception never leaves the MP4 reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "mp4/check_video_file.h"

namespace quarvix {

class FileReader;
class Mp4File;

// Box copies are capped so that a size field can never make the reader allocate at will.
inline constexpr uint64_t kMaxMovieBoxBytes = 256ull << 20;
inline constexpr uint64_t kMaxFileTypeBoxBytes = 1ull << 20;
// Real files have a handful of tracks; the cap keeps a movie box of empty tracks small in memory.
inline constexpr size_t kMaxTracks = 1024;

// The text names the box (or the scan step) at fault; it is always a string literal.
class Mp4ParseError : public std::exception {
 public:
  explicit Mp4ParseError(const char* text) : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

// Big-endian field reads over data[pos, limit). A read that would pass the limit raises `box`.
struct BoxCursor {
  const uint8_t* data;
  uint32_t limit;
  uint32_t pos;
  const char* box;

  uint8_t U8();
  uint16_t U16();
  uint32_t U24();
  uint32_t U32();
  uint64_t U64();
  void Copy(uint8_t* out, uint32_t n);
  void Skip(uint32_t n);
  uint32_t Left() const { return limit - pos; }

 private:
  const uint8_t* Take(uint32_t n);
};

// True when the file has the top-level shape of an MP4/MOV file (a movie box, and ftyp and mdat
// before any unknown box). Copies the movie box, and in JobLoad mode the file-type box.
bool ScanTopLevelBoxes(Mp4File& file, FileReader& reader, CheckMode mode);

// Walks the movie box payload (without its 8-byte header) into file's header and tracks. 0, or -1
// when an HEVC sample entry was met (the rest is still parsed).
int ParseMovieBox(Mp4File& file, const uint8_t* payload, uint32_t size);

}  // namespace quarvix
