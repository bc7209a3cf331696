/*
 * Reads an MP4 or QuickTime file's structure in two steps. ScanTopLevelBoxes walks the top-level
 * boxes through the FileReader and copies the first moov (and, on a job load, the first ftyp) into
 * the Mp4File with a 32-bit size header. ParseMovieBox then walks that moov copy in memory:
 * MovieWalk steps into container boxes and fills the most recent track from each leaf box. It
 * reads through BoxCursor, which throws Mp4ParseError naming the box whenever a read would pass
 * the box's end, and it returns -1 when an HEVC or Dolby Vision box appears, else 0.
 */
#include "mp4/box_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "mp4/file_reader.h"
#include "mp4/mp4_file.h"

namespace quarvix {
namespace {

// Packs four characters big-endian, which is the same value Be32 reads from a box's type field.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// tkhd flag: the track is shown.
constexpr uint32_t kTrackEnabled = 0x000001;

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p) {
  return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

// Harmless top-level boxes of MP4, QuickTime and 3GP files.
bool IsSkippedTopLevel(uint32_t type) {
  switch (type) {
    case FourCC("free"):
    case FourCC("frea"):
    case FourCC("skip"):
    case FourCC("wide"):
    case FourCC("udta"):
    case FourCC("uuid"):
    case FourCC("meta"):
    case FourCC("pnot"):
    case FourCC("PICT"):
    case FourCC("junk"):
    case FourCC("pdin"):
      return true;
    default:
      return false;
  }
}

// Reads a whole top-level box into `copy` as an 8-byte header (32-bit size form) plus payload.
void CopyTopLevelBox(FileReader& reader, uint64_t position, uint64_t size, uint32_t headerSize,
                     uint64_t cap, std::vector<uint8_t>& copy, const char* allocError,
                     const char* readError) {
  // The cap is checked before any allocation, and then the box must end inside the file; the
  // caller keeps position below the file size, so the subtraction cannot wrap.
  if (size > cap) throw Mp4ParseError(allocError);
  if (size > reader.Size() - position) throw Mp4ParseError(readError);
  const uint64_t payload = size - headerSize;
  try {
    copy.assign(8 + payload, 0);
  } catch (const std::bad_alloc&) {
    copy.clear();
    throw Mp4ParseError(allocError);
  }
  // The copy always carries the 8-byte header form: a 64-bit box of 40 bytes with a 16-byte header
  // is stored with size 32.
  const uint32_t stored = static_cast<uint32_t>(8 + payload);
  const std::array<uint8_t, 4> sizeField{uint8_t(stored >> 24), uint8_t(stored >> 16),
                                         uint8_t(stored >> 8), uint8_t(stored)};
  std::memcpy(copy.data(), sizeField.data(), 4);
  // The type is read from byte 4 and the payload from after the full header, so a 64-bit size
  // field is left out.
  if (reader.Seek(static_cast<int64_t>(position + 4), FileReader::kBegin) < 0 ||
      reader.Read(copy.data() + 4, 4) != 4 ||
      reader.Seek(static_cast<int64_t>(position + headerSize), FileReader::kBegin) < 0 ||
      reader.Read(copy.data() + 8, static_cast<uint32_t>(payload)) !=
          static_cast<int64_t>(payload)) {
    // Emptied again, because an empty copy is what marks the box as not yet taken.
    copy.clear();
    throw Mp4ParseError(readError);
  }
}

// State of one movie-box walk.
class MovieWalk {
 public:
  MovieWalk(Mp4File& file, const uint8_t* payload, uint32_t size)
      : file_(file), data_(payload), size_(size) {}

  int Run();

 private:
  // Leaf boxes carry no track reference: each belongs to the last trak seen, and one that comes
  // before any trak throws.
  Mp4Track& Track(const char* box) {
    if (file_.tracks.empty()) throw Mp4ParseError(box);
    return file_.tracks.back();
  }
  // A cursor over the payload of the box at pos_, which must lie inside the movie box.
  BoxCursor Leaf(const char* box) const {
    if (end_ > size_) throw Mp4ParseError(box);
    // The cursor ends at the box's own end and starts past its 8-byte header.
    return BoxCursor{data_, static_cast<uint32_t>(end_), pos_ + 8, box};
  }
  void Finish(const BoxCursor& c) const {
    // A leaf must be read to its exact end; any bytes left over throw.
    if (c.pos != end_) throw Mp4ParseError(c.box);
  }
  // An entry count whose table of `entryBytes` per entry must fit in what is left of the box.
  static uint32_t Count(BoxCursor& c, uint32_t entryBytes) {
    // The product is taken in 64 bits, so a count near 2^32 cannot wrap: 1000 stts entries of 8
    // bytes need 8000 bytes left.
    const uint32_t count = c.U32();
    if (uint64_t{count} * entryBytes > c.Left()) throw Mp4ParseError(c.box);
    return count;
  }

  void SampleDescription();
  void VisualEntry(bool avc3);
  void MovieHeader();
  void TrackHeader();
  void MediaHeader();
  void Handler();
  void VideoMediaHeader();
  void AvcConfiguration();
  void TimeToSample();
  void CompositionOffsets();
  void SampleToChunk();
  void SampleSizes();
  void SyncSamples();
  void ChunkOffsets(bool wide);

  Mp4File& file_;
  const uint8_t* data_;
  uint32_t size_;
  // The offset of the box being looked at, within the movie payload.
  uint32_t pos_ = 0;
  uint64_t end_ = 0;  // end of the box at pos_, as its size field says
  // Set by the last avc1 or avc3 entry and read by the avcC inside it.
  bool avc3Entry_ = false;
};

// The walk is flat: containers advance only past their header, so their children come next, while
// leaves jump to their end. Boxes are tied to tracks only by order, so each leaf fills the last
// track created.
int MovieWalk::Run() {
  int result = 0;
  while (pos_ < size_) {
    if (size_ - pos_ < 4) break;  // a tail too short for any box
    const uint32_t boxSize = Be32(data_ + pos_);
    if (boxSize == 0) {  // 32-bit filler word
      pos_ += 4;
      continue;
    }
    // This also rejects the 64-bit form (size 1), which the walk does not read.
    if (boxSize < 8) throw Mp4ParseError("box size too small");
    if (size_ - pos_ < 8) break;  // the box runs past the movie box; nothing of it is readable
    end_ = uint64_t{pos_} + boxSize;
    const uint32_t type = Be32(data_ + pos_ + 4);
    switch (type) {
      case FourCC("trak"):
        // Every track record costs far more than its 8-byte header.
        if (file_.tracks.size() >= kMaxTracks) throw Mp4ParseError("trak");
        file_.tracks.emplace_back();
        // A trak adds its record and is then entered like the other containers.
        [[fallthrough]];
      case FourCC("mdia"):
      case FourCC("minf"):
      case FourCC("dinf"):
      case FourCC("stbl"):
        pos_ += 8;
        continue;
      case FourCC("stsd"):
        SampleDescription();
        // stsd and the AVC entries move pos_ to their children themselves, so they skip the step
        // to end_ below.
        continue;
      case FourCC("avc1"):
      case FourCC("avc3"):
        VisualEntry(type == FourCC("avc3"));
        continue;
      case FourCC("hvc1"):
      case FourCC("hev1"):
      case FourCC("hvcC"):
      case FourCC("dvh1"):
      case FourCC("dvhe"):
        // HEVC and Dolby Vision are marked for the caller, the box is skipped and the walk goes
        // on.
        result = -1;
        break;
      case FourCC("mvex"):
        // Only the presence of mvex is recorded; its content is skipped.
        file_.fragmented = true;
        break;
      case FourCC("mvhd"):
        MovieHeader();
        break;
      case FourCC("tkhd"):
        TrackHeader();
        break;
      case FourCC("mdhd"):
        MediaHeader();
        break;
      case FourCC("hdlr"):
        Handler();
        break;
      case FourCC("vmhd"):
        VideoMediaHeader();
        break;
      case FourCC("avcC"):
        AvcConfiguration();
        break;
      case FourCC("stts"):
        TimeToSample();
        break;
      case FourCC("ctts"):
        CompositionOffsets();
        break;
      case FourCC("stsc"):
        SampleToChunk();
        break;
      case FourCC("stsz"):
        SampleSizes();
        break;
      case FourCC("stss"):
        SyncSamples();
        break;
      case FourCC("stco"):
        ChunkOffsets(false);
        break;
      case FourCC("co64"):
        ChunkOffsets(true);
        break;
      default:  // mp4a, edts, udta, meta, gmhd, sound and timecode entries, ...
        break;
    }
    // The last box, or one that claims to run past the movie box, ends the walk; this also keeps
    // end_ within 32 bits for the cast.
    if (end_ >= size_) break;
    pos_ = static_cast<uint32_t>(end_);
  }
  return result;
}

void MovieWalk::SampleDescription() {
  if (end_ > size_) throw Mp4ParseError("stsd");
  BoxCursor c{data_, static_cast<uint32_t>(end_), pos_ + 8, "stsd"};
  c.Skip(4);
  // Four bytes of version and flags come first, then an entry count that must be exactly 1.
  if (c.U32() != 1) throw Mp4ParseError("stsd");
  // Where the entry lies, so that the file check can name a codec the walk does not read.
  if (!file_.tracks.empty() && c.Left() >= 8) {
    Mp4Track& track = file_.tracks.back();
    track.sampleEntryType = Be32(data_ + c.pos + 4);
    track.sampleEntryOffset = c.pos;
    track.sampleEntryEnd =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c.pos} + Be32(data_ + c.pos), end_));
  }
  pos_ = c.pos;  // the entries follow as children
}

void MovieWalk::VisualEntry(bool avc3) {
  const char* name = avc3 ? "avc3" : "avc1";
  if (end_ > size_) throw Mp4ParseError(name);
  const uint32_t limit = static_cast<uint32_t>(end_);
  BoxCursor c{data_, limit, pos_ + 8, name};
  c.Skip(6);   // reserved
  c.U16();     // data reference index
  c.Skip(16);  // pre-defined and reserved
  c.U16();     // width
  c.U16();     // height
  c.U32();     // horizontal resolution
  c.U32();     // vertical resolution
  c.Skip(4);
  c.U16();  // frame count
  // Children follow the depth (0x0018) and the pre-defined -1 after the compressor name.
  static constexpr uint8_t kDepthEnd[] = {0x18, 0xFF, 0xFF};
  // The children's start is found by searching the rest of the entry for depth 24 followed by -1;
  // the first match wins, and the children begin 3 bytes after it.
  const uint8_t* found =
      std::search(data_ + c.pos, data_ + limit, std::begin(kDepthEnd), std::end(kDepthEnd));
  if (found != data_ + limit) {
    pos_ = static_cast<uint32_t>(found - data_) + 3;
  } else {
    // Another depth: the standard layout has 36 more bytes (name, depth, pre-defined).
    c.Skip(36);
    pos_ = c.pos;
  }
  avc3Entry_ = avc3;
}

void MovieWalk::MovieHeader() {
  // Finish requires exactly 100 bytes after the header for version 0 and 112 for version 1; the 70
  // skipped bytes are the reserved words, the matrix and the pre-defined fields.
  BoxCursor c = Leaf("mvhd");
  const uint8_t version = c.U8();
  c.U24();  // flags
  uint64_t creation;
  uint32_t timescale;
  uint64_t duration;
  // Version 1 holds 64-bit times and duration: any recording after 2040-02-06.
  if (version == 1) {
    creation = c.U64();
    c.U64();  // modification time
    timescale = c.U32();
    duration = c.U64();
  } else {
    creation = c.U32();
    c.U32();
    timescale = c.U32();
    duration = c.U32();
  }
  c.U32();  // rate
  c.U16();  // volume
  c.Skip(70);
  c.U32();  // next track ID
  Finish(c);
  file_.creationTime = creation;
  file_.timescale = timescale;
  file_.duration = duration;
  file_.hasMovieHeader = true;
  file_.startTime = StartTimeFromCreation(creation);
}

void MovieWalk::TrackHeader() {
  Mp4Track& track = Track("tkhd");
  BoxCursor c = Leaf("tkhd");
  const uint8_t version = c.U8();
  const uint32_t flags = c.U24();
  uint32_t trackId;
  uint64_t duration;
  if (version == 1) {
    c.U64();  // creation time
    c.U64();  // modification time
    trackId = c.U32();
    c.Skip(4);
    duration = c.U64();
  } else {
    c.U32();
    c.U32();
    trackId = c.U32();
    c.Skip(4);
    duration = c.U32();
  }
  c.Skip(8);
  c.U16();  // layer
  c.U16();  // alternate group
  c.U16();  // volume
  c.Skip(2);
  std::array<uint32_t, 9> raw{};
  for (uint32_t& v : raw) v = c.U32();
  const uint32_t width = c.U32();
  const uint32_t height = c.U32();
  Finish(c);

  // Matrix entries a, b, c, d and the translations x and y are 16.16 fixed point, while u, v and w
  // are 2.30, so the identity has 0x00010000 on the diagonal and 0x40000000 last.
  static constexpr std::array<uint32_t, 9> kIdentity{0x00010000, 0, 0, 0,         0x00010000,
                                                     0,          0, 0, 0x40000000};
  std::array<int32_t, 9> matrix{};
  // Each of a, b, c and d must be exactly 1.0, -1.0 or 0, and is stored as that integer.
  for (int i : {0, 1, 3, 4}) {
    if (raw[i] == 0x00010000) {
      matrix[i] = 1;
    } else if (raw[i] == 0xFFFF0000) {
      matrix[i] = -1;
    } else if (raw[i] != 0) {
      throw Mp4ParseError("tkhd1");
    }
  }
  if (raw[2] != 0 || raw[5] != 0) throw Mp4ParseError("tkhd2");
  if (raw[8] != 0x40000000) throw Mp4ParseError("tkhd3");
  // The translations keep their integer part through an arithmetic shift: 0xFFF60000 becomes -10.
  matrix[6] = static_cast<int32_t>(raw[6]) >> 16;
  matrix[7] = static_cast<int32_t>(raw[7]) >> 16;
  matrix[8] = 1;

  track.trackId = trackId;
  track.enabled = (flags & kTrackEnabled) != 0;
  track.duration = duration;
  track.matrix = matrix;
  // identity requires every raw word to match, the translations included.
  track.identity = raw == kIdentity;
  // Width and height are 16.16 too: 0x07800000 gives 1920.
  track.width = width >> 16;
  track.height = height >> 16;
}

void MovieWalk::MediaHeader() {
  Mp4Track& track = Track("mdhd");
  // Version 0 needs 24 bytes after the header and version 1 needs 36. The duration overwrites the
  // one tkhd stored, so when mdhd comes later the track's duration is in mediaTimescale units.
  BoxCursor c = Leaf("mdhd");
  const uint8_t version = c.U8();
  c.U24();  // flags
  uint32_t timescale;
  uint64_t duration;
  if (version == 1) {
    c.U64();  // creation time
    c.U64();  // modification time
    timescale = c.U32();
    duration = c.U64();
  } else {
    c.U32();
    c.U32();
    timescale = c.U32();
    duration = c.U32();
  }
  c.U16();  // language
  c.U16();  // quality
  Finish(c);
  track.mediaTimescale = timescale;
  track.duration = duration;
}

void MovieWalk::Handler() {
  Mp4Track& track = Track("hdlr");
  BoxCursor c = Leaf("hdlr");
  // Four bytes of version and flags come before the component type and the handler type.
  c.Skip(4);
  const uint32_t component = c.U32();
  const uint32_t handler = c.U32();
  // QuickTime's data handler (component 'dhlr') follows the media handler in minf.
  const bool known = track.handlerType == FourCC("vide") || track.handlerType == FourCC("soun");
  // A non-data handler is stored until the track has a video or sound one, and no later hdlr
  // replaces that.
  if (component != FourCC("dhlr") && !known) {
    track.componentType = component;
    track.handlerType = handler;
  }
}

void MovieWalk::VideoMediaHeader() {
  // vmhd is only checked: it must have 12 bytes of content after its header and lie inside the
  // movie box.
  if (end_ - pos_ != 20 || end_ > size_) throw Mp4ParseError("vmhd");
}

void MovieWalk::AvcConfiguration() {
  Mp4Track& track = Track("avcc");
  BoxCursor c = Leaf("avcc");
  const uint8_t version = c.U8();
  const uint8_t profile = c.U8();
  const uint8_t compatibility = c.U8();
  const uint8_t level = c.U8();
  // This word joins two bytes: six reserved 1 bits with the NAL length size minus 1, then three
  // reserved 1 bits with the SPS count. 0xFFE1 gives 4-byte lengths and one SPS.
  const uint16_t w = c.U16();
  if ((w & 0xFC00) != 0xFC00) throw Mp4ParseError("avcc1");
  const uint8_t nalLengthSize = ((w >> 8) & 3) + 1;
  if ((w & 0xE0) != 0xE0) throw Mp4ParseError("avcc2");
  const unsigned spsCount = w & 0x1F;
  // avc3 carries its parameter sets in the stream, so its record may list none.
  if (spsCount != 1 && !(avc3Entry_ && spsCount == 0)) throw Mp4ParseError("avcc3");

  auto readSet = [&c](const char* tooLong, const char* noMemory) {
    const uint16_t length = c.U16();
    // Each parameter set must be shorter than 256 bytes.
    if (length >= 256) throw Mp4ParseError(tooLong);
    std::vector<uint8_t> bytes;
    try {
      bytes.resize(length);
    } catch (const std::bad_alloc&) {
      throw Mp4ParseError(noMemory);
    }
    c.Copy(bytes.data(), length);
    return bytes;
  };
  std::vector<std::vector<uint8_t>> sps;
  for (unsigned i = 0; i < spsCount; ++i) sps.push_back(readSet("avcc4", "avcc5"));
  std::vector<std::vector<uint8_t>> pps;
  // The PPS count takes a whole byte, and each set is read the same way as an SPS.
  const uint8_t ppsCount = c.U8();
  for (unsigned i = 0; i < ppsCount; ++i) pps.push_back(readSet("avcc6", "avcc7"));
  c.pos = c.limit;  // extensions (high profiles) are not needed

  track.configurationVersion = version;
  track.profileIndication = profile;
  track.profileCompatibility = compatibility;
  track.levelIndication = level;
  track.nalLengthSize = nalLengthSize;
  track.hasAvcConfig = true;
  track.sps = std::move(sps);
  track.pps = std::move(pps);
}

void MovieWalk::TimeToSample() {
  Mp4Track& track = Track("stts");
  BoxCursor c = Leaf("stts");
  c.Skip(4);
  // Count has already made sure the table fits, so the resizes below are bounded by the box's
  // size.
  const uint32_t count = Count(c, 8);
  track.sttsCounts.resize(count);
  track.sttsDeltas.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    track.sttsCounts[i] = c.U32();
    track.sttsDeltas[i] = c.U32();
  }
  Finish(c);
}

void MovieWalk::CompositionOffsets() {
  Mp4Track& track = Track("ctts");
  BoxCursor c = Leaf("ctts");
  c.Skip(4);
  const uint32_t count = Count(c, 8);
  track.cttsCounts.resize(count);
  track.cttsOffsets.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    track.cttsCounts[i] = c.U32();
    // Signed in version 1; writers of version 0 put negative offsets there too.
    track.cttsOffsets[i] = static_cast<int32_t>(c.U32());
  }
  Finish(c);
}

void MovieWalk::SampleToChunk() {
  Mp4Track& track = Track("stsc");
  BoxCursor c = Leaf("stsc");
  c.Skip(4);
  const uint32_t count = Count(c, 12);
  track.stscFirstChunk.resize(count);
  track.stscSamplesPerChunk.resize(count);
  track.stscDescriptionIndex.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t first = c.U32();
    if (first == 0) throw Mp4ParseError("stsc");  // chunks are numbered from 1
    track.stscFirstChunk[i] = first - 1;
    track.stscSamplesPerChunk[i] = c.U32();
    track.stscDescriptionIndex[i] = c.U32();
  }
  Finish(c);
}

void MovieWalk::SampleSizes() {
  Mp4Track& track = Track("stsz");
  BoxCursor c = Leaf("stsz");
  c.Skip(4);
  const uint32_t constant = c.U32();
  uint32_t count;
  // A constant size of zero means a per-sample list follows; otherwise only the count is kept and
  // sampleSizes stays empty.
  if (constant == 0) {
    count = Count(c, 4);
    track.sampleSizes.resize(count);
    for (uint32_t& size : track.sampleSizes) size = c.U32();
  } else {
    // No list for a constant size: sound tracks count single PCM frames here, often millions.
    count = c.U32();
    track.sampleSizes.clear();
  }
  Finish(c);
  track.constantSampleSize = constant;
  track.sampleCount = count;
}

void MovieWalk::SyncSamples() {
  Mp4Track& track = Track("stss");
  BoxCursor c = Leaf("stss");
  c.Skip(4);
  const uint32_t count = Count(c, 4);
  track.syncSamples.resize(count);
  for (uint32_t& sample : track.syncSamples) {
    sample = c.U32();
    if (sample == 0) throw Mp4ParseError("stss");  // samples are numbered from 1
    // Stored from 0, like the stsc chunks.
    --sample;
  }
  Finish(c);
}

void MovieWalk::ChunkOffsets(bool wide) {
  const char* name = wide ? "co64" : "stco";
  Mp4Track& track = Track(name);
  BoxCursor c = Leaf(name);
  c.Skip(4);
  const uint32_t count = Count(c, wide ? 8 : 4);
  track.chunkOffsets.resize(count);
  // co64 entries are 8 bytes and stco entries 4; both are stored as 64-bit offsets.
  for (uint64_t& offset : track.chunkOffsets) offset = wide ? c.U64() : c.U32();
  Finish(c);
}

}  // namespace

const uint8_t* BoxCursor::Take(uint32_t n) {
  // pos is checked against limit first, so limit - pos cannot wrap; a short box throws with its
  // name and leaves pos unchanged.
  if (pos > limit || n > limit - pos) throw Mp4ParseError(box);
  const uint8_t* p = data + pos;
  pos += n;
  return p;
}

uint8_t BoxCursor::U8() {
  return *Take(1);
}

uint16_t BoxCursor::U16() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t BoxCursor::U24() {
  const uint8_t* p = Take(3);
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t BoxCursor::U32() {
  return Be32(Take(4));
}

uint64_t BoxCursor::U64() {
  return Be64(Take(8));
}

void BoxCursor::Copy(uint8_t* out, uint32_t n) {
  const uint8_t* p = Take(n);
  // With n at 0, memcpy is skipped, so an empty parameter set's buffer is never passed to it.
  if (n) std::memcpy(out, p, n);
}

void BoxCursor::Skip(uint32_t n) {
  Take(n);
}

// Only the first ftyp and the first moov are kept, and the ftyp only on a job load. The scan
// returns false at the first moof. At any other box outside the harmless list, it returns whether
// ftyp, moov and mdat were all seen before it; when the file simply ends, it returns whether a
// moov was found.
bool ScanTopLevelBoxes(Mp4File& file, FileReader& reader, CheckMode mode) {
  const uint64_t fileSize = reader.Size();
  bool fileType = false;
  bool movie = false;
  bool mediaData = false;
  uint64_t position = 0;
  for (;;) {
    if (position >= fileSize) break;
    if (reader.Seek(static_cast<int64_t>(position), FileReader::kBegin) < 0) break;
    if (reader.AtEnd() != 0) break;
    uint8_t header[16];
    if (reader.Read(header, 8) != 8) break;  // a tail too short for a box header ends the scan
    const uint32_t sizeField = Be32(header);
    const uint32_t type = Be32(header + 4);
    uint32_t headerSize = 8;
    uint64_t size = sizeField;
    // Size 1 means a 64-bit size follows the type, and the header grows to 16 bytes.
    if (sizeField == 1) {
      if (reader.Read(header + 8, 8) != 8) break;
      size = Be64(header + 8);
      headerSize = 16;
      if (size < 16) throw Mp4ParseError("box size too small");
    } else if (sizeField == 0) {
      size = fileSize - position;  // the box runs to the end of the file
    } else if (sizeField < 8) {
      throw Mp4ParseError("box size too small");
    }

    if (type == FourCC("ftyp")) {
      if (mode == kJobLoad && file.ftypCopy.empty()) {
        CopyTopLevelBox(reader, position, size, headerSize, kMaxFileTypeBoxBytes, file.ftypCopy,
                        "ftypBuffer", "ftypBuffer size");
      }
      fileType = true;
    } else if (type == FourCC("moov")) {
      if (file.moovCopy.empty()) {
        CopyTopLevelBox(reader, position, size, headerSize, kMaxMovieBoxBytes, file.moovCopy,
                        "moovBuffer", "moovBuffer size");
        file.moovOffset = position;
        file.moovSize = static_cast<uint32_t>(file.moovCopy.size());
      }
      movie = true;
    } else if (type == FourCC("mdat")) {
      mediaData = true;
    } else if (type == FourCC("moof")) {
      file.fragmented = true;
      return false;
    } else if (!IsSkippedTopLevel(type)) {
      return fileType && movie && mediaData;
    }
    // A box that reaches the end of the file, or claims to pass it, is the last one; this also
    // keeps position from overflowing.
    if (sizeField == 0 || size >= fileSize - position) break;
    position += size;
  }
  return movie;
}

int ParseMovieBox(Mp4File& file, const uint8_t* payload, uint32_t size) {
  return MovieWalk(file, payload, size).Run();
}

}  // namespace quarvix
