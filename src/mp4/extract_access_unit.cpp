/*
 * Turns a stored H.264 sample, whose NAL units each carry a big-endian length field, into
 * start-code form in a caller-owned buffer. SPS/PPS prefixes, built once by ParameterSetPrefixes,
 * go in front where needed. Each failure is logged by Refuse and returned as a result code, with
 * unit.length left at 0.
 */
#include "mp4/extract_access_unit.h"

#include <cstring>

#include "mp4/file_reader.h"
#include "mp4/mp4_file.h"

namespace quarvix {
namespace {

constexpr uint8_t kStartCode[3] = {0, 0, 1};
constexpr size_t kCapacity = kAccessUnitBytes;

int Refuse(const Log& log, const FileReader& reader, uint32_t n, const char* why, int result) {
  log.Error("mp4", "mp4: video sample " + std::to_string(n) + " of <" + reader.Path().string() +
                       "> " + why + "; the sample is refused.\n");
  return result;
}

}  // namespace

// Builds one prefix per PPS, each pairing the first SPS with that PPS behind start codes; the list
// is empty without an AVC configuration or an SPS.
std::vector<std::vector<uint8_t>> ParameterSetPrefixes(const Mp4Track& track) {
  std::vector<std::vector<uint8_t>> prefixes;
  if (!track.hasAvcConfig || track.sps.empty()) return prefixes;
  const std::vector<uint8_t>& sps = track.sps.front();
  for (const std::vector<uint8_t>& pps : track.pps) {
    std::vector<uint8_t> prefix(std::begin(kStartCode), std::end(kStartCode));
    prefix.insert(prefix.end(), sps.begin(), sps.end());
    prefix.insert(prefix.end(), std::begin(kStartCode), std::end(kStartCode));
    prefix.insert(prefix.end(), pps.begin(), pps.end());
    prefixes.push_back(std::move(prefix));
  }
  return prefixes;
}

int ExtractAccessUnit(const Mp4File& file, FileReader& reader, uint32_t n, AccessUnit& unit,
                      const Log& log) {
  // Zeroed first so that every refused sample leaves an empty unit.
  unit.length = 0;
  const Mp4Track* video = file.VideoTrack();
  if (!video || n >= video->sampleCount)
    return Refuse(log, reader, n, "is not in the video track", kUnitUnreadable);
  const uint32_t lengthSize = video->nalLengthSize;
  if (!video->hasAvcConfig || lengthSize < 1 || lengthSize > 4)
    return Refuse(log, reader, n, "has no AVC configuration", kUnitMalformed);

  const uint32_t size = video->SampleSize(n);
  const uint64_t offset = file.LocateSample(n);
  const uint64_t fileSize = reader.Size();
  // A located offset of 0 counts as a sample that the tables do not place.
  if (offset == 0) return Refuse(log, reader, n, "is not in the sample tables", kUnitUnreadable);
  // Written as a subtraction so that offset plus size cannot overflow.
  if (offset > fileSize || size > fileSize - offset)
    return Refuse(log, reader, n, "lies beyond the end of the file", kUnitUnreadable);
  if (reader.Seek(static_cast<int64_t>(offset), FileReader::kBegin) != static_cast<int64_t>(offset))
    return Refuse(log, reader, n, "cannot be read", kUnitUnreadable);

  // The buffer is allocated once and then kept in unit across calls.
  if (!unit.data) unit.data = std::make_unique_for_overwrite<uint8_t[]>(kAccessUnitBytes);
  uint8_t* out = unit.data.get();
  size_t used = 0;
  const std::vector<std::vector<uint8_t>>& prefixes = file.parameterSetPrefixes;
  const std::vector<uint8_t>* prefix = nullptr;
  // With several prefixes every sample gets one, chosen by n modulo their count, so sample 7 with
  // three prefixes takes prefix 1. A single prefix goes only before key frames.
  if (prefixes.size() > 1) {
    prefix = &prefixes[n % prefixes.size()];
  } else if (prefixes.size() == 1 && file.IsKeyFrame(n)) {
    prefix = &prefixes.front();
  }
  // A prefix is two parameter sets of at most 255 bytes each: it always fits.
  if (prefix) {
    std::memcpy(out, prefix->data(), prefix->size());
    used = prefix->size();
  }

  uint32_t consumed = 0;
  while (consumed < size) {
    if (size - consumed < lengthSize)
      return Refuse(log, reader, n, "ends inside a NAL length field", kUnitMalformed);
    uint8_t field[4];
    if (reader.Read(field, lengthSize) != lengthSize)
      return Refuse(log, reader, n, "cannot be read", kUnitUnreadable);
    consumed += lengthSize;
    uint32_t nalLength = 0;
    // Example: with lengthSize 4 and the bytes 00 00 01 2C, the NAL unit is 300 bytes long.
    for (uint32_t i = 0; i < lengthSize; ++i) nalLength = nalLength << 8 | field[i];
    if (nalLength > size - consumed)
      return Refuse(log, reader, n, "has a NAL unit that runs past its end", kUnitMalformed);
    // An empty NAL unit carries nothing a decoder could use; a bare start code would only
    // confuse it.
    if (nalLength == 0) continue;
    // Compared against the room left instead of added to used, so the check cannot overflow. used
    // never exceeds kCapacity.
    if (sizeof kStartCode + nalLength > kCapacity - used)
      return Refuse(log, reader, n, "is larger than 6 MiB once converted", kUnitTooLarge);
    std::memcpy(out + used, kStartCode, sizeof kStartCode);
    used += sizeof kStartCode;
    // Reads continue in sequence from the seek above, so the sample's bytes are consumed in order.
    if (reader.Read(out + used, nalLength) != nalLength)
      return Refuse(log, reader, n, "cannot be read", kUnitUnreadable);
    used += nalLength;
    consumed += nalLength;
  }
  unit.length = static_cast<int32_t>(used);
  return kUnitOk;
}

}  // namespace quarvix
