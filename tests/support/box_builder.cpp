/*
 * Builds MP4 and QuickTime box trees in memory and serializes them to exact bytes for parser
 * tests. A Box keeps an ordered list of children, each either a nested box or a raw byte run. The
 * payload writers append to the trailing raw run, so bytes and boxes come out in the order they
 * were added. Size() and SerializeInto() walk the tree recursively, deriving each header from the
 * children's sizes unless a test overrode the size field. Free functions build the standard boxes
 * field by field, and MinimalMovie() assembles them into a small file whose chunk offsets come
 * from the same SampleSize() that fills mdat.
 */
#include "support/box_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace quarvix::test {

Box::Box(std::string_view type) : type_(type) {}

// Bytes are appended to the last child only if it is already a raw run. After an Add() a new run
// starts, so payload written after a child box lands after it in the file instead of merging with
// earlier bytes.
Box& Box::Raw() {
  if (children_.empty() || !children_.back().raw_) {
    children_.emplace_back();
    children_.back().raw_ = true;
  }
  return children_.back();
}

Box& Box::U8(uint8_t v) {
  Raw().bytes_.push_back(v);
  return *this;
}

// Every wider writer is built from U8 calls, high byte first. U16(0x1234) appends 0x12 then 0x34.
Box& Box::U16(uint16_t v) {
  return U8(uint8_t(v >> 8)).U8(uint8_t(v));
}

// Only the low 24 bits are kept: U24(0x01020304) writes 02 03 04.
Box& Box::U24(uint32_t v) {
  return U8(uint8_t(v >> 16)).U16(uint16_t(v));
}

Box& Box::U32(uint32_t v) {
  return U16(uint16_t(v >> 16)).U16(uint16_t(v));
}

Box& Box::U64(uint64_t v) {
  return U32(uint32_t(v >> 32)).U32(uint32_t(v));
}

Box& Box::Chars(std::string_view text) {
  for (char c : text) U8(static_cast<uint8_t>(c));
  return *this;
}

Box& Box::Bytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) U8(b);
  return *this;
}

Box& Box::Bytes(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) U8(b);
  return *this;
}

Box& Box::Zeros(size_t count) {
  Raw().bytes_.insert(Raw().bytes_.end(), count, 0);
  return *this;
}

Box& Box::Add(Box child) {
  children_.push_back(std::move(child));
  return *this;
}

Box& Box::SizeField(uint32_t value) {
  sizeField_ = value;
  return *this;
}

Box& Box::LargeSize(std::optional<uint64_t> value) {
  large_ = true;
  largeValue_ = value;
  return *this;
}

// A raw run counts only its bytes. A typed box adds an 8-byte header, or 16 in the 64-bit size
// form, and an untyped group adds nothing. An overridden size field does not change this value.
uint64_t Box::Size() const {
  if (raw_) return bytes_.size();
  uint64_t size = type_.empty() ? 0 : (large_ ? 16 : 8);
  for (const Box& child : children_) size += child.Size();
  return size;
}

// The header is written through a scratch Box so that it reuses the big-endian writers. The size
// word is the override if one is set, else 1 for the large form, else the true size cut to 32
// bits. The large form then appends the given 64-bit value or the true size. For example, an empty
// "free" box yields 00 00 00 08 followed by the four type characters.
void Box::SerializeInto(std::vector<uint8_t>& out) const {
  if (raw_) {
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return;
  }
  if (!type_.empty()) {
    const uint64_t size = Size();
    Box header;
    header.U32(sizeField_.value_or(large_ ? 1 : static_cast<uint32_t>(size)));
    // Only the first four characters of the type are written.
    header.Chars(type_.substr(0, 4));
    if (large_) header.U64(largeValue_.value_or(size));
    header.SerializeInto(out);
  }
  for (const Box& child : children_) child.SerializeInto(out);
}

std::vector<uint8_t> Box::Serialize() const {
  std::vector<uint8_t> out;
  out.reserve(Size());
  SerializeInto(out);
  return out;
}

// Raw runs are skipped and only the first matching direct child counts. A missing type throws
// std::out_of_range naming both types, and Replace, Remove and InsertBefore pass that on.
size_t Box::IndexOf(std::string_view type) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (!children_[i].raw_ && children_[i].type_ == type) return i;
  }
  throw std::out_of_range("no box " + std::string(type) + " in " + type_);
}

// Walks one slash-separated step at a time, taking the first non-raw child of that type at each
// level. An empty path returns this box, and any step without a match gives nullptr. "moov/trak"
// finds the first trak of the first moov, never a later one.
Box* Box::Find(std::string_view path) {
  Box* box = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    Box* next = nullptr;
    for (Box& child : box->children_) {
      if (!child.raw_ && child.type_ == step) {
        next = &child;
        break;
      }
    }
    if (!next) return nullptr;
    box = next;
    // Without a further slash the path becomes empty and the loop ends after this step.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return box;
}

Box& Box::Child(std::string_view path) {
  Box* box = Find(path);
  if (!box) throw std::out_of_range("no box at " + std::string(path));
  return *box;
}

// The const_cast only lets Has reuse the non-const search; nothing is modified.
bool Box::Has(std::string_view path) const {
  return const_cast<Box*>(this)->Find(path);
}

Box& Box::Replace(std::string_view type, Box with) {
  // The replacement keeps the old child's position, and enclosing sizes follow it at the next
  // Size() call because nothing is cached.
  children_[IndexOf(type)] = std::move(with);
  return *this;
}

Box& Box::Remove(std::string_view type) {
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(IndexOf(type)));
  return *this;
}

Box& Box::InsertBefore(std::string_view type, Box child) {
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(IndexOf(type)),
                   std::move(child));
  return *this;
}

namespace {

Box& WriteMatrix(Box& box, const Matrix& matrix) {
  for (uint32_t v : matrix) box.U32(v);
  return box;
}

// A full box payload starts with a version byte and 24-bit flags, so a fresh FullBox serializes to
// 12 bytes.
Box FullBox(std::string_view type, uint8_t version = 0, uint32_t flags = 0) {
  Box box(type);
  box.U8(version).U24(flags);
  return box;
}

}  // namespace

// With the defaults the box is 8 + 4 + 4 + 16 = 32 bytes. That figure sets the first chunk offset
// in MinimalMovie.
Box Ftyp(std::string_view major, std::vector<std::string> compatible) {
  Box box("ftyp");
  box.Chars(major).U32(0x200);
  for (const std::string& brand : compatible) box.Chars(brand);
  return box;
}

Box Mvhd(uint64_t creationTime, uint32_t timescale, uint64_t duration, int version) {
  Box box = FullBox("mvhd", static_cast<uint8_t>(version));
  // Version 1 writes the creation and modification times and the duration in 64 bits. Version 0
  // keeps only their low 32 bits, so 2^32 + 5 becomes 5.
  if (version == 1) {
    box.U64(creationTime).U64(creationTime).U32(timescale).U64(duration);
  } else {
    const auto time = static_cast<uint32_t>(creationTime);
    box.U32(time).U32(time).U32(timescale).U32(static_cast<uint32_t>(duration));
  }
  // Rate 1.0 and volume 1.0 in fixed point follow, then ten reserved bytes, the identity matrix,
  // 24 zero bytes and a next track ID of 2.
  box.U32(0x00010000).U16(0x0100).Zeros(10);
  WriteMatrix(box, kIdentityMatrix);
  box.Zeros(24).U32(2);
  return box;
}

Box Tkhd(uint32_t trackId, uint32_t width, uint32_t height, const Matrix& matrix, int version,
         uint32_t flags) {
  Box box = FullBox("tkhd", static_cast<uint8_t>(version), flags);
  if (version == 1) {
    box.U64(0).U64(0).U32(trackId).U32(0).U64(0);
  } else {
    box.U32(0).U32(0).U32(trackId).U32(0).U32(0);
  }
  // Eight reserved bytes come next, then layer, alternate group, volume and a reserved word, all
  // zero.
  box.Zeros(8).U16(0).U16(0).U16(0).U16(0);
  WriteMatrix(box, matrix);
  // Width and height are 16.16 fixed point: 320 becomes 0x01400000.
  box.U32(width << 16).U32(height << 16);
  return box;
}

Box Mdhd(uint32_t timescale, uint64_t duration, int version) {
  Box box = FullBox("mdhd", static_cast<uint8_t>(version));
  if (version == 1) {
    box.U64(0).U64(0).U32(timescale).U64(duration);
  } else {
    box.U32(0).U32(0).U32(timescale).U32(static_cast<uint32_t>(duration));
  }
  box.U16(0x55C4).U16(0);
  return box;
}

Box Hdlr(std::string_view componentType, std::string_view handlerType, std::string_view name) {
  Box box = FullBox("hdlr");
  // An empty component type writes a zero word in its place, the MP4 form.
  if (componentType.empty()) {
    box.U32(0);
  } else {
    box.Chars(componentType);
  }
  // The name is null-terminated.
  box.Chars(handlerType).Zeros(12).Chars(name).U8(0);
  return box;
}

Box Vmhd() {
  Box box = FullBox("vmhd", 0, 1);
  box.U16(0).Zeros(6);
  return box;
}

Box Smhd() {
  Box box = FullBox("smhd");
  box.U16(0).U16(0);
  return box;
}

Box Dinf() {
  Box dref = FullBox("dref");
  // The dref holds a single entry: a url box with flag 1 and no location.
  dref.U32(1).Add(FullBox("url ", 0, 1));
  return Box("dinf").Add(std::move(dref));
}

Box VisualEntry(std::string_view type, uint16_t width, uint16_t height, std::vector<Box> children) {
  Box box(type);
  // After six reserved bytes and data reference index 1 come sixteen zero bytes, width, height and
  // a resolution of 72 in 16.16 form twice. Then come a zero word, frame count 1, an empty 32-byte
  // compressor name, depth and pre-defined.
  box.Zeros(6).U16(1).Zeros(16).U16(width).U16(height).U32(0x00480000).U32(0x00480000);
  box.U32(0).U16(1).Zeros(32).U16(0x0018).U16(0xFFFF);
  for (Box& child : children) box.Add(std::move(child));
  return box;
}

Box AvcC(const AvcConfig& config) {
  Box box("avcC");
  box.U8(config.version).U8(config.profile).U8(config.compatibility).U8(config.level);
  // The SPS count is or-ed into spsCountByte, so the default 0xE0 with one SPS gives 0xE1. Each
  // parameter set follows with a 16-bit length.
  box.U8(config.lengthSizeByte).U8(config.spsCountByte | static_cast<uint8_t>(config.sps.size()));
  for (const auto& sps : config.sps) box.U16(static_cast<uint16_t>(sps.size())).Bytes(sps);
  box.U8(static_cast<uint8_t>(config.pps.size()));
  for (const auto& pps : config.pps) box.U16(static_cast<uint16_t>(pps.size())).Bytes(pps);
  box.Bytes(config.extension);
  return box;
}

Box Stsd(std::vector<Box> entries) {
  Box box = FullBox("stsd");
  box.U32(static_cast<uint32_t>(entries.size()));
  for (Box& entry : entries) box.Add(std::move(entry));
  return box;
}

Box Stts(const std::vector<std::pair<uint32_t, uint32_t>>& countDelta) {
  Box box = FullBox("stts");
  box.U32(static_cast<uint32_t>(countDelta.size()));
  for (auto [count, delta] : countDelta) box.U32(count).U32(delta);
  return box;
}

Box Ctts(const std::vector<std::pair<uint32_t, uint32_t>>& countOffset) {
  Box box = FullBox("ctts");
  box.U32(static_cast<uint32_t>(countOffset.size()));
  for (auto [count, offset] : countOffset) box.U32(count).U32(offset);
  return box;
}

Box Stsc(const std::vector<std::array<uint32_t, 3>>& firstChunkPerChunkIndex) {
  Box box = FullBox("stsc");
  box.U32(static_cast<uint32_t>(firstChunkPerChunkIndex.size()));
  for (const auto& entry : firstChunkPerChunkIndex) box.U32(entry[0]).U32(entry[1]).U32(entry[2]);
  return box;
}

Box Stsz(const std::vector<uint32_t>& sizes) {
  Box box = FullBox("stsz");
  // A zero sample-size word precedes the per-sample table. StszConstant writes a nonzero size and
  // a count with no table.
  box.U32(0).U32(static_cast<uint32_t>(sizes.size()));
  for (uint32_t size : sizes) box.U32(size);
  return box;
}

Box StszConstant(uint32_t size, uint32_t count) {
  Box box = FullBox("stsz");
  box.U32(size).U32(count);
  return box;
}

Box Stss(const std::vector<uint32_t>& samples) {
  Box box = FullBox("stss");
  box.U32(static_cast<uint32_t>(samples.size()));
  for (uint32_t sample : samples) box.U32(sample);
  return box;
}

Box Stco(const std::vector<uint32_t>& offsets) {
  Box box = FullBox("stco");
  box.U32(static_cast<uint32_t>(offsets.size()));
  for (uint32_t offset : offsets) box.U32(offset);
  return box;
}

Box Co64(const std::vector<uint64_t>& offsets) {
  Box box = FullBox("co64");
  box.U32(static_cast<uint32_t>(offsets.size()));
  for (uint64_t offset : offsets) box.U64(offset);
  return box;
}

// Sizes cycle through 16..22 bytes: index 0 is 16, index 6 is 22, index 7 is 16 again.
uint32_t SampleSize(uint32_t index) {
  return 16 + index % 7;
}

namespace {

// Only AVC and HEVC-family entry types get a configuration child. The hvcC is a version byte of 1
// and 22 zero bytes, and any other type is a bare visual entry.
Box SampleEntryFor(const MovieParams& params) {
  const std::string& type = params.sampleEntry;
  std::vector<Box> children;
  if (type == "avc1" || type == "avc3") {
    children.push_back(AvcC(params.avc));
  } else if (type == "hvc1" || type == "hev1" || type == "dvh1" || type == "dvhe") {
    Box hvcc("hvcC");
    hvcc.U8(1).Zeros(22);
    children.push_back(std::move(hvcc));
  }
  return VisualEntry(type, params.width, params.height, std::move(children));
}

Box VideoTrak(const MovieParams& params, const std::vector<uint64_t>& chunkOffsets) {
  std::vector<uint32_t> sizes;
  for (uint32_t i = 0; i < params.frames; ++i) sizes.push_back(SampleSize(i));
  // Sample-to-chunk runs are full chunks of samplesPerChunk, then one shorter chunk for any
  // remainder. 30 frames at 10 per chunk give {1,10,1}; 25 frames give {1,10,1},{3,5,1}; 4 frames
  // give only {1,4,1}.
  std::vector<std::array<uint32_t, 3>> stsc{{1, params.samplesPerChunk, 1}};
  const uint32_t fullChunks = params.frames / params.samplesPerChunk;
  const uint32_t rest = params.frames % params.samplesPerChunk;
  if (rest != 0) {
    if (fullChunks == 0) {
      stsc = {{1, rest, 1}};
    } else {
      stsc.push_back({fullChunks + 1, rest, 1});
    }
  }

  Box stbl("stbl");
  stbl.Add(Stsd({SampleEntryFor(params)}));
  stbl.Add(Stts({{params.frames, params.frameDelta}}));
  if (!params.syncSamples.empty()) stbl.Add(Stss(params.syncSamples));
  stbl.Add(Stsc(stsc));
  stbl.Add(Stsz(sizes));
  if (params.co64) {
    stbl.Add(Co64(chunkOffsets));
  } else {
    // Without co64 each offset is narrowed to its low 32 bits for stco.
    std::vector<uint32_t> narrow(chunkOffsets.begin(), chunkOffsets.end());
    stbl.Add(Stco(narrow));
  }

  Box minf("minf");
  minf.Add(Vmhd()).Add(Dinf()).Add(std::move(stbl));
  Box mdia("mdia");
  // The media duration is frames times frameDelta: 30 × 1001 = 30030.
  mdia.Add(Mdhd(params.mediaTimescale, uint64_t{params.frames} * params.frameDelta))
      .Add(Hdlr("", "vide", "VideoHandler"))
      .Add(std::move(minf));
  Box trak("trak");
  // The video track is always track ID 1; the sound track added in Moov takes ID 2.
  trak.Add(Tkhd(1, params.width, params.height, params.matrix)).Add(std::move(mdia));
  return trak;
}

Box Moov(const MovieParams& params, const std::vector<uint64_t>& chunkOffsets) {
  const uint64_t mediaDuration = uint64_t{params.frames} * params.frameDelta;
  // The media duration is converted to the movie timescale: 30030 × 1000 / 30000 = 1001. A zero
  // media timescale gives 0 instead of a division by zero.
  const uint32_t duration =
      params.mediaTimescale == 0
          ? 0
          : static_cast<uint32_t>(mediaDuration * params.movieTimescale / params.mediaTimescale);
  Box moov("moov");
  moov.Add(Mvhd(params.creationTime, params.movieTimescale, duration));
  moov.Add(VideoTrak(params, chunkOffsets));
  if (params.audio) moov.Add(SoundTrak(2));
  return moov;
}

Box SampleTable(std::string_view entryType, std::vector<Box> entryChildren) {
  Box entry(entryType);
  // The audio entry has reserved bytes, data reference index 1, eight reserved bytes, 2 channels,
  // 16-bit samples, a zero word, and 48000 as 16.16.
  entry.Zeros(6).U16(1).Zeros(8).U16(2).U16(16).U32(0).U32(48000u << 16);
  for (Box& child : entryChildren) entry.Add(std::move(child));
  Box stbl("stbl");
  // There are four samples of 1024 ticks each, the 4096 in SoundTrak's mdhd, 8 bytes each, in one
  // chunk at offset 0. No mdat bytes are written for them.
  stbl.Add(Stsd({std::move(entry)}))
      .Add(Stts({{4, 1024}}))
      .Add(Stsc({{1, 4, 1}}))
      .Add(Stsz({8, 8, 8, 8}))
      .Add(Stco({0}));
  return stbl;
}

}  // namespace

Box MinimalMovie(const MovieParams& params) {
  Box mdat("mdat");
  // Each sample starts with its index as a big-endian 32-bit value and is padded with zeros to
  // SampleSize(i).
  for (uint32_t i = 0; i < params.frames; ++i) mdat.U32(i).Zeros(SampleSize(i) - 4);
  if (params.largeMdat) mdat.LargeSize();
  const uint64_t mdatHeader = params.largeMdat ? 16 : 8;

  Box ftyp = Ftyp();
  // Records the position of every samplesPerChunk-th sample, counting from payloadStart. With
  // defaults mdat follows the 32-byte ftyp, so chunks start at 40, 224 and 417.
  auto offsetsFrom = [&](uint64_t payloadStart) {
    std::vector<uint64_t> offsets;
    uint64_t position = payloadStart;
    for (uint32_t i = 0; i < params.frames; ++i) {
      if (i % params.samplesPerChunk == 0) offsets.push_back(position);
      position += SampleSize(i);
    }
    return offsets;
  };

  Box file;
  // ftyp is copied in, so its own Size() stays usable for the offset arithmetic below.
  file.Add(ftyp);
  if (params.moovFirst) {
    // The moov size does not depend on the offset values, so measure it once with any.
    const uint64_t moovSize = Moov(params, offsetsFrom(0)).Size();
    file.Add(Moov(params, offsetsFrom(ftyp.Size() + moovSize + mdatHeader)));
    file.Add(std::move(mdat));
  } else {
    file.Add(std::move(mdat));
    // With mdat first the offsets depend only on ftyp and the 8- or 16-byte mdat header.
    file.Add(Moov(params, offsetsFrom(ftyp.Size() + mdatHeader)));
  }
  return file;
}

Box MetaKeys(const std::vector<std::pair<std::string, std::string>>& entries, bool fullBox) {
  Box meta("meta");
  // Only the fullBox form puts a version and flags word before the handler.
  if (fullBox) meta.U32(0);
  meta.Add(Hdlr("", "mdta"));
  // Each key entry is its size (8 plus the key length), the "mdta" namespace and the key. Each
  // ilst item is an untyped group whose size and 1-based key index, standing in for a type, are
  // written by hand. The value "abc" gives an item size of 8 + 16 + 3 = 27: the item header plus a
  // data box of header, type 1 and locale 0.
  Box keys("keys");
  keys.U32(0).U32(static_cast<uint32_t>(entries.size()));
  Box items("ilst");
  uint32_t index = 0;
  for (const auto& [key, value] : entries) {
    keys.U32(static_cast<uint32_t>(8 + key.size())).Chars("mdta").Chars(key);
    Box item;
    item.U32(static_cast<uint32_t>(8 + 16 + value.size())).U32(++index);
    item.Add(Box("data").U32(1).U32(0).Chars(value));
    items.Add(std::move(item));
  }
  meta.Add(std::move(keys)).Add(std::move(items));
  return meta;
}

Box MovieWithSamples(const std::vector<std::vector<uint8_t>>& samples, MovieParams params) {
  // The params are forced to one chunk, mdat before moov, 32-bit forms. The only chunk offset is
  // then ftyp's size plus the 8-byte mdat header and does not depend on moov. An empty sample list
  // still gets samplesPerChunk 1.
  params.frames = static_cast<uint32_t>(samples.size());
  params.samplesPerChunk = std::max<uint32_t>(params.frames, 1);
  params.moovFirst = false;
  params.largeMdat = false;
  params.co64 = false;
  Box file = MinimalMovie(params);
  Box mdat("mdat");
  std::vector<uint32_t> sizes;
  for (const std::vector<uint8_t>& sample : samples) {
    mdat.Bytes(sample);
    sizes.push_back(static_cast<uint32_t>(sample.size()));
  }
  // stts from MinimalMovie stays, and its count already equals the number of samples.
  file.Replace("mdat", std::move(mdat));
  Box& stbl = file.Child("moov/trak/mdia/minf/stbl");
  stbl.Replace("stsz", Stsz(sizes));
  stbl.Replace("stco", Stco({static_cast<uint32_t>(file.Child("ftyp").Size() + 8)}));
  return file;
}

Box SoundTrak(uint32_t trackId, std::string_view entryType) {
  std::vector<Box> entryChildren;
  // Only an mp4a entry gets an esds child: a full box of fixed bytes followed by 13 zeros. Other
  // entry types have no children.
  if (entryType == "mp4a") {
    Box esds = FullBox("esds");
    esds.Bytes({0x03, 0x19, 0x00, 0x02, 0x00, 0x04, 0x11, 0x40, 0x15});
    esds.Zeros(13);
    entryChildren.push_back(std::move(esds));
  }
  Box minf("minf");
  minf.Add(Smhd()).Add(Dinf()).Add(SampleTable(entryType, std::move(entryChildren)));
  Box mdia("mdia");
  mdia.Add(Mdhd(48000, 4096)).Add(Hdlr("", "soun", "SoundHandler")).Add(std::move(minf));
  Box trak("trak");
  trak.Add(Tkhd(trackId, 0, 0)).Add(std::move(mdia));
  return trak;
}

Box TimecodeTrak(uint32_t trackId) {
  Box gmin = FullBox("gmin");
  gmin.U16(0x40).Zeros(6).U16(0).U16(0);
  Box tcmi = FullBox("tcmi");
  tcmi.U16(0).U16(0).U16(12).U16(0).Zeros(6).Zeros(6).U8(0).Chars("Helvetica");
  Box gmhd("gmhd");
  gmhd.Add(std::move(gmin)).Add(Box("tmcd").Add(std::move(tcmi)));

  Box entry("tmcd");
  // The tmcd entry holds reserved bytes, data reference index 1, two zero words, then 30000, 1001
  // and a frame-count byte of 30.
  entry.Zeros(6).U16(1).U32(0).U32(0).U32(30000).U32(1001).U8(30).U8(0);
  Box stbl("stbl");
  stbl.Add(Stsd({std::move(entry)}))
      .Add(Stts({{1, 300300}}))
      .Add(Stsc({{1, 1, 1}}))
      .Add(Stsz({4}))
      .Add(Stco({0}));

  Box minf("minf");
  minf.Add(std::move(gmhd)).Add(Hdlr("dhlr", "alis", "")).Add(Dinf()).Add(std::move(stbl));
  Box mdia("mdia");
  mdia.Add(Mdhd(30000, 300300)).Add(Hdlr("mhlr", "tmcd", "TimeCodeHandler")).Add(std::move(minf));
  Box trak("trak");
  trak.Add(Tkhd(trackId, 0, 0)).Add(std::move(mdia));
  return trak;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Any existing file is truncated. The result is the stream state after the write, so a failed
  // open or a short write gives false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace quarvix::test
