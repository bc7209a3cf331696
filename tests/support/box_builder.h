// Writes MP4/MOV box trees byte by byte, so parser tests state exactly the bytes they need: odd
// size fields, zero words, 64-bit forms, truncated tables. MinimalMovie() builds a complete small
// valid file that a test then changes in the one place it is about.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvix::test {

class Box {
 public:
  // A box of this four-character type; an empty type makes a headerless group (a whole file, or
  // raw bytes between boxes).
  explicit Box(std::string_view type = {});

  // Big-endian payload writers; they append after whatever was added before.
  Box& U8(uint8_t v);
  Box& U16(uint16_t v);
  Box& U24(uint32_t v);
  Box& U32(uint32_t v);
  Box& U64(uint64_t v);
  Box& Chars(std::string_view text);  // raw characters: a FourCC, a name
  Box& Bytes(std::initializer_list<uint8_t> bytes);
  Box& Bytes(const std::vector<uint8_t>& bytes);
  Box& Zeros(size_t count);
  Box& Add(Box child);

  // The size field is the true size unless overridden: SizeField writes `value` as it is (0, 1,
  // 4, a size past the end, ...); LargeSize writes 1 and then the 64-bit size (true or given).
  Box& SizeField(uint32_t value);
  Box& LargeSize(std::optional<uint64_t> value = std::nullopt);

  // Children by a path of types, e.g. "moov/trak/mdia/minf/stbl/stsd". The first match of each
  // step; Child throws std::out_of_range when there is none.
  Box& Child(std::string_view path);
  bool Has(std::string_view path) const;
  // Direct children, first of the type: replaced, removed, or preceded by another box.
  Box& Replace(std::string_view type, Box with);
  Box& Remove(std::string_view type);
  Box& InsertBefore(std::string_view type, Box child);

  const std::string& type() const { return type_; }
  uint64_t Size() const;
  std::vector<uint8_t> Serialize() const;

 private:
  void SerializeInto(std::vector<uint8_t>& out) const;
  Box& Raw();  // the raw-bytes run at the end of the children
  Box* Find(std::string_view path);
  size_t IndexOf(std::string_view type) const;

  std::string type_;
  bool raw_ = false;            // a run of payload bytes, not a box
  std::vector<uint8_t> bytes_;  // of a raw run
  std::vector<Box> children_;   // boxes and raw runs in file order
  std::optional<uint32_t> sizeField_;
  bool large_ = false;
  std::optional<uint64_t> largeValue_;
};

using Matrix = std::array<uint32_t, 9>;  // a, b, u, c, d, v, x, y, w as stored in tkhd
inline constexpr Matrix kIdentityMatrix{0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
inline constexpr Matrix kRotate90Matrix{0, 0x00010000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000};
inline constexpr Matrix kRotate180Matrix{0xFFFF0000, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0x40000000};
inline constexpr Matrix kRotate270Matrix{0, 0xFFFF0000, 0, 0x00010000, 0, 0, 0, 0, 0x40000000};

// Fields of an AVC decoder configuration record. The two reserved-bit bytes are whole bytes so
// a test can break them; the SPS count is or-ed into spsCountByte.
struct AvcConfig {
  uint8_t version = 1;
  uint8_t profile = 100;
  uint8_t compatibility = 0;
  uint8_t level = 30;
  uint8_t lengthSizeByte = 0xFF;  // six reserved ones, length size 4
  uint8_t spsCountByte = 0xE0;    // three reserved ones
  std::vector<std::vector<uint8_t>> sps{{0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9, 0x40, 0xA0}};
  std::vector<std::vector<uint8_t>> pps{{0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0}};
  std::vector<uint8_t> extension;  // trailing bytes (high-profile fields)
};

Box Ftyp(std::string_view major = "isom",
         std::vector<std::string> compatible = {"isom", "iso2", "avc1", "mp41"});
// Version 1 writes the 64-bit times and durations; version 0 their low 32 bits.
Box Mvhd(uint64_t creationTime, uint32_t timescale, uint64_t duration, int version = 0);
// Flags 3: enabled and in the movie; 2 leaves the track disabled.
Box Tkhd(uint32_t trackId, uint32_t width, uint32_t height, const Matrix& matrix = kIdentityMatrix,
         int version = 0, uint32_t flags = 3);
Box Mdhd(uint32_t timescale, uint64_t duration, int version = 0);
// An empty component type writes zero (MP4); QuickTime uses "mhlr" and "dhlr".
Box Hdlr(std::string_view componentType, std::string_view handlerType, std::string_view name = "");
Box Vmhd();
Box Smhd();
Box Dinf();
// A VisualSampleEntry in the standard 78-byte layout (depth 0x18, pre-defined -1), then children.
Box VisualEntry(std::string_view type, uint16_t width, uint16_t height,
                std::vector<Box> children = {});
Box AvcC(const AvcConfig& config = {});
Box Stsd(std::vector<Box> entries);
Box Stts(const std::vector<std::pair<uint32_t, uint32_t>>& countDelta);
Box Ctts(const std::vector<std::pair<uint32_t, uint32_t>>& countOffset);
Box Stsc(const std::vector<std::array<uint32_t, 3>>& firstChunkPerChunkIndex);
Box Stsz(const std::vector<uint32_t>& sizes);
Box StszConstant(uint32_t size, uint32_t count);
Box Stss(const std::vector<uint32_t>& samples);  // 1-based, as in the file
Box Stco(const std::vector<uint32_t>& offsets);
Box Co64(const std::vector<uint64_t>& offsets);

struct MovieParams {
  uint32_t creationTime = 3600000000u;  // 2018-01-28 16:00:00 UTC
  uint32_t movieTimescale = 1000;
  uint32_t mediaTimescale = 30000;
  uint32_t frameDelta = 1001;
  uint32_t frames = 30;
  uint16_t width = 320;
  uint16_t height = 240;
  Matrix matrix = kIdentityMatrix;
  std::vector<uint32_t> syncSamples{1, 16};  // 1-based; empty writes no stss
  uint32_t samplesPerChunk = 10;
  std::string sampleEntry = "avc1";
  AvcConfig avc{};
  bool moovFirst = false;  // ftyp, moov, mdat instead of ftyp, mdat, moov
  bool largeMdat = false;  // mdat in the 64-bit size form
  bool co64 = false;
  bool audio = false;  // a sound track (mp4a) after the video track
};

// Sample i of the video track is SampleSize(i) bytes and starts with i as a 32-bit value, so a
// test can read back where a located sample lies.
uint32_t SampleSize(uint32_t index);

// ftyp, mdat and moov (mvhd, one video trak, optionally a sound trak), with chunk offsets that
// point at the samples in mdat.
Box MinimalMovie(const MovieParams& params = {});
// Like MinimalMovie, but the video samples hold exactly these bytes, all in one chunk right
// after the mdat header (the frame count and layout of `params` are replaced).
Box MovieWithSamples(const std::vector<std::vector<uint8_t>>& samples, MovieParams params = {});
// Extra tracks as cameras and QuickTime write them.
Box SoundTrak(uint32_t trackId, std::string_view entryType = "mp4a");
Box TimecodeTrak(uint32_t trackId);  // QuickTime tmcd track with a gmhd header

// A meta box of "mdta" keys with UTF-8 items, as iPhones write it into the movie box (QuickTime
// style, without version and flags) or FFmpeg into the movie's user data (fullBox: with them).
Box MetaKeys(const std::vector<std::pair<std::string, std::string>>& entries, bool fullBox = false);

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
inline bool WriteFile(const std::filesystem::path& path, const Box& box) {
  return WriteFile(path, box.Serialize());
}

}  // namespace quarvix::test
