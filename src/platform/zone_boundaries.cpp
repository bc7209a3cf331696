/*
 * Finds the time zone at a latitude and longitude from a boundary blob linked into the program.
 * Data parses the blob's header once and keeps pointers into it. TimeZoneAtPosition descends a
 * quadtree of nodes, halving the bounds toward the position until it reaches sea, a single zone or
 * a cell. For a cell, CellZone decides which zones contain the point by counting boundary
 * crossings on the way from a reference point whose zones are known. A failed read, an
 * out-of-range index or an unparsable blob makes the lookup fall back to the nautical zone for the
 * longitude.
 */
#include "platform/zone_boundaries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
// These mark the start and end of the linked blob, and Parse reads only between them.
extern const unsigned char quarvix_zone_boundaries_begin[];
extern const unsigned char quarvix_zone_boundaries_end[];
}

namespace quarvix {
namespace {

// The layout is written by scripts/derive-zone-boundaries.mjs.
constexpr char kMagic[4] = {'Q', 'Z', 'B', '1'};
constexpr uint32_t kFormat = 1;
// These are the kinds held in the top two bits of each node entry; the lower 30 bits (kIndexMask)
// hold an index into the section that the kind names.
constexpr uint32_t kSea = 0;
constexpr uint32_t kNode = 1;
constexpr uint32_t kZoneList = 2;
constexpr uint32_t kCell = 3;
constexpr uint32_t kIndexMask = (1u << 30) - 1;
// The quadtree as geo-tz cuts the world: these bounds, halved at each level.
constexpr double kEdgeLongitude = 179.9999;
constexpr double kEdgeLatitude = 89.9999;
// Bounds the descent so that node links forming a loop cannot run forever. Forty halvings of 180
// degrees is far below one coordinate unit.
constexpr int kMaxDepth = 40;
// Cells store integer micro-degrees, e.g. longitude 13.4 becomes 13400000.
constexpr double kUnitsPerDegree = 1e6;

// Little-endian reads over the data, refusing to pass its end.
class Reader {
 public:
  Reader(const unsigned char* at, const unsigned char* end) : at_(at), end_(end) {}
  bool Take(size_t n, const unsigned char*& out) {
    // Compares the remaining byte count instead of forming a pointer past the end, so even a huge
    // n cannot move the pointer out of range.
    if (static_cast<size_t>(end_ - at_) < n) return false;
    out = at_;
    at_ += n;
    return true;
  }
  bool U8(uint32_t& v) { return Int(1, v); }
  bool U16(uint32_t& v) { return Int(2, v); }
  bool U32(uint32_t& v) { return Int(4, v); }
  // Reads seven bits per byte, lowest group first, with the high bit set while more bytes follow,
  // e.g. AC 02 gives 0x2C + (2 << 7) = 300. Returns false if the data ends first, or if ten bytes
  // pass without a final byte.
  bool Varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && at_ < end_; shift += 7) {
      const unsigned char byte = *at_++;
      v |= uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool Zigzag(int64_t& v) {
    uint64_t raw;
    if (!Varint(raw)) return false;
    // Undoes the zigzag mapping, in which even raw values are non-negative and odd ones negative,
    // e.g. 3 gives -2 and 4 gives 2.
    v = static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
    return true;
  }

 private:
  bool Int(size_t n, uint32_t& v) {
    const unsigned char* p;
    if (!Take(n, p)) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
    return true;
  }
  const unsigned char* at_;
  const unsigned char* end_;
};

// The pointers refer to the linked static blob, so they stay valid for the life of the process.
// valid stays false when parsing failed and the data was reset.
struct BoundaryData {
  bool valid = false;
  std::string source;
  std::vector<std::string> zones;
  const unsigned char* nodes = nullptr;  // four u32 entries each
  uint32_t nodeCount = 0;
  const unsigned char* zoneWords = nullptr;
  uint32_t zoneWordCount = 0;
  const unsigned char* cellOffsets = nullptr;
  uint32_t cellCount = 0;
  const unsigned char* cells = nullptr;
  size_t cellBytes = 0;

  // Reads the index-th little-endian 32-bit word from base. The caller must keep index within the
  // section that base points to.
  uint32_t Word32(const unsigned char* base, size_t index) const {
    const unsigned char* p = base + 4 * index;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  uint32_t Word16(size_t index) const {
    return uint32_t{zoneWords[2 * index]} | uint32_t{zoneWords[2 * index + 1]} << 8;
  }
};

bool Parse(const unsigned char* begin, const unsigned char* end, BoundaryData& data) {
  Reader r(begin, end);
  const unsigned char* p;
  uint32_t format, length, count;
  // Header order: magic and format, then source text with a u16 length, then a u16 count of zone
  // names each with a u8 length, then the node, zone-word and cell sections, each led by a u32
  // count.
  if (!r.Take(4, p) || std::memcmp(p, kMagic, 4) != 0 || !r.U32(format) || format != kFormat)
    return false;
  if (!r.U16(length) || !r.Take(length, p)) return false;
  data.source.assign(reinterpret_cast<const char*>(p), length);
  if (!r.U16(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!r.U8(length) || !r.Take(length, p)) return false;
    data.zones.emplace_back(reinterpret_cast<const char*>(p), length);
  }
  // Each node holds four u32 entries, one per quarter, hence 16 bytes. At least one node is
  // required because the descent starts at node 0.
  if (!r.U32(data.nodeCount) || data.nodeCount == 0 ||
      !r.Take(size_t{data.nodeCount} * 16, data.nodes))
    return false;
  if (!r.U32(data.zoneWordCount) || !r.Take(size_t{data.zoneWordCount} * 2, data.zoneWords))
    return false;
  // There are cellCount + 1 offsets, so cell i spans offset i to offset i + 1. The rest of the
  // blob holds the cell bytes, and the last offset must not point past them.
  if (!r.U32(data.cellCount) || !r.Take((size_t{data.cellCount} + 1) * 4, data.cellOffsets))
    return false;
  data.cells = data.cellOffsets + (size_t{data.cellCount} + 1) * 4;
  data.cellBytes = static_cast<size_t>(end - data.cells);
  if (data.Word32(data.cellOffsets, data.cellCount) > data.cellBytes) return false;
  data.valid = true;
  return true;
}

const BoundaryData& Data() {
  static BoundaryData data;
  static std::once_flag once;
  std::call_once(once, [] {
    // A partial parse can leave the vectors half filled, so the whole struct is reset and valid
    // stays false. call_once runs the parse once, even with concurrent callers.
    if (!Parse(quarvix_zone_boundaries_begin, quarvix_zone_boundaries_end, data)) data = {};
  });
  return data;
}

struct Point {
  int64_t x;
  int64_t y;
};

// Twice the signed area of a, b, c: positive when c lies left of a->b. Exact: coordinates are
// within 1.8e8, so products stay far below 2^63.
int64_t Orientation(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether the way from r to p crosses the edge u-v. A vertex on the way counts as lying to its
// right, so an edge pair meeting there is crossed once or not at all, never twice.
bool Crosses(const Point& r, const Point& p, const Point& u, const Point& v) {
  // The second test limits the crossing to the segment from r to p, not the whole line through
  // them.
  if ((Orientation(r, p, u) > 0) == (Orientation(r, p, v) > 0)) return false;
  return (Orientation(u, v, r) > 0) != (Orientation(u, v, p) > 0);
}

// The zone of position p within cell `cell`; empty when p lies in none (at sea).
std::string CellZone(const BoundaryData& data, uint32_t cell, const Point& p) {
  const uint32_t from = data.Word32(data.cellOffsets, cell);
  const uint32_t to = data.Word32(data.cellOffsets, cell + 1);
  // Offsets read from the blob are checked again, so a bad entry gives empty (sea) instead of
  // reading outside the cell bytes.
  if (from > to || to > data.cellBytes) return {};
  Reader r(data.cells + from, data.cells + to);
  Point reference;
  uint64_t count;
  // Cell layout: the reference point, the zones that contain it, then lines, each listing the
  // zones it bounds and its points as deltas.
  if (!r.Zigzag(reference.x) || !r.Zigzag(reference.y) || !r.Varint(count)) return {};
  // Zone index and whether p is inside it so far; a cell has a handful of zones.
  std::vector<std::pair<uint64_t, bool>> inside;
  // A zone already listed is toggled; one met for the first time is added as inside. So the
  // reference's zones start inside, and each crossed line toggles its zones, e.g. with the
  // reference in zone 3, crossing a line bounding zones 3 and 5 leaves p in zone 5 only.
  const auto flip = [&inside](uint64_t zone, bool start) {
    for (auto& [z, in] : inside) {
      if (z == zone) {
        in = !in;
        return;
      }
    }
    inside.emplace_back(zone, !start);
  };
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t zone;
    if (!r.Varint(zone) || zone >= data.zones.size()) return {};
    flip(zone, false);
  }
  uint64_t lines;
  if (!r.Varint(lines)) return {};
  std::vector<uint64_t> lineZones;
  for (uint64_t line = 0; line < lines; ++line) {
    uint64_t zoneCount, points;
    if (!r.Varint(zoneCount) || zoneCount > data.zones.size()) return {};
    lineZones.resize(zoneCount);
    for (uint64_t& zone : lineZones) {
      if (!r.Varint(zone) || zone >= data.zones.size()) return {};
    }
    if (!r.Varint(points)) return {};
    // Each point is a delta from the previous one, and the first is taken from the origin. The
    // first point only sets the start, so edges are tested from n = 1.
    Point previous{0, 0};
    Point at{0, 0};
    bool crossed = false;
    for (uint64_t n = 0; n < points; ++n) {
      int64_t dx, dy;
      if (!r.Zigzag(dx) || !r.Zigzag(dy)) return {};
      previous = at;
      at = {at.x + dx, at.y + dy};
      // crossed keeps the parity, so a line crossed twice leaves membership unchanged.
      if (n > 0 && Crosses(reference, p, previous, at)) crossed = !crossed;
    }
    if (crossed) {
      for (uint64_t zone : lineZones) flip(zone, false);
    }
  }
  // Where zones overlap (disputed land) the data's first one.
  const std::pair<uint64_t, bool>* first = nullptr;
  for (const auto& entry : inside) {
    // Picks the lowest zone index among the zones that p lies inside.
    if (entry.second && (!first || entry.first < first->first)) first = &entry;
  }
  return first ? data.zones[first->first] : std::string();
}

}  // namespace

std::string NauticalZone(double longitude) {
  // Adding 7.5 makes each zone span 15 degrees centred on a multiple of 15, e.g. longitude 100
  // gives floor(107.5 / 15) = 7, which is Etc/GMT-7, and longitude 180 gives 12.
  const int hours = static_cast<int>(std::floor((std::clamp(longitude, -180.0, 180.0) + 7.5) / 15));
  const int bounded = std::clamp(hours, -12, 12);
  if (bounded == 0) return "Etc/GMT";
  // The tz database's Etc zones count the other way: Etc/GMT-9 is nine hours east.
  return (bounded > 0 ? "Etc/GMT-" : "Etc/GMT+") + std::to_string(std::abs(bounded));
}

PositionZone TimeZoneAtPosition(double latitude, double longitude) {
  // Written as a negated range test so that NaN coordinates also give the empty result.
  if (!(latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180)) return {};
  const PositionZone sea{NauticalZone(longitude), true};
  const BoundaryData& data = Data();
  // An unparsed blob, or the north pole itself, gives the nautical zone; the south pole still
  // takes the descent.
  if (!data.valid || latitude == 90) return sea;
  // Clamped to the quadtree's bounds so that positions on the outer edge land in the outermost
  // quarter.
  const double lat = std::clamp(latitude, -kEdgeLatitude, kEdgeLatitude);
  const double lon = std::clamp(longitude, -kEdgeLongitude, kEdgeLongitude);
  double left = -kEdgeLongitude, bottom = -kEdgeLatitude;
  double right = kEdgeLongitude, top = kEdgeLatitude;
  uint32_t node = 0;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const double midX = (left + right) / 2;
    const double midY = (bottom + top) / 2;
    int quarter;
    // Quarters are numbered 0 north-east, 1 north-west, 2 south-west and 3 south-east. A position
    // on a midline goes north or east.
    if (lat >= midY && lon >= midX) {
      quarter = 0;
      bottom = midY;
      left = midX;
    } else if (lat >= midY) {
      quarter = 1;
      bottom = midY;
      right = midX;
    } else if (lon < midX) {
      quarter = 2;
      top = midY;
      right = midX;
    } else {
      quarter = 3;
      top = midY;
      left = midX;
    }
    // A node's four entries are consecutive, so quarter q of node n is word 4n + q.
    const uint32_t entry = data.Word32(data.nodes, size_t{node} * 4 + quarter);
    const uint32_t kind = entry >> 30;
    const uint32_t index = entry & kIndexMask;
    if (kind == kSea) return sea;
    if (kind == kNode) {
      if (index >= data.nodeCount) return sea;
      node = index;
      continue;
    }
    if (kind == kZoneList) {
      // A zone-list entry points at a count word followed by zone indices. A count of zero is
      // treated as sea, and only the first listed zone is used.
      if (index >= data.zoneWordCount || data.Word16(index) == 0 || index + 1 >= data.zoneWordCount)
        return sea;
      const uint32_t zone = data.Word16(index + 1);
      return zone < data.zones.size() ? PositionZone{data.zones[zone], false} : sea;
    }
    if (kind != kCell || index >= data.cellCount) return sea;
    // Rounded to integer micro-degrees so that the crossing tests use exact integer arithmetic.
    const Point p{std::llround(lon * kUnitsPerDegree), std::llround(lat * kUnitsPerDegree)};
    std::string zone = CellZone(data, index, p);
    return zone.empty() ? sea : PositionZone{std::move(zone), false};
  }
  // Reached only when the descent hits the depth limit without finding a leaf.
  return sea;
}

std::string_view ZoneBoundarySource() {
  // Empty when the blob could not be parsed, because the data is reset on failure.
  return Data().source;
}

}  // namespace quarvix
