#include "media/movie_metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/parseutils.h>
}

namespace quarvix {
namespace {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}
// A QuickTime user-data text atom: '©' and three letters.
constexpr uint32_t UserDataAtom(const char (&s)[4]) {
  return 0xA9u << 24 | uint32_t(uint8_t(s[0])) << 16 | uint32_t(uint8_t(s[1])) << 8 |
         uint32_t(uint8_t(s[2]));
}

constexpr uint64_t kSecondsFrom1904To1970 = 2082844800u;
// The movie box the muxer wrote; it holds the sample tables, so long clips make it large.
constexpr uint64_t kMaxMovieBoxBytes = 256ull << 20;
// "eng" as QuickTime packs a language code; the text is then UTF-8.
constexpr uint16_t kEnglish = 0x15C7;
constexpr uint32_t kUtf8 = 1;

// QuickTime keys worth keeping: where and when the recording was made, and by what. Other keys
// may describe the encoded stream (frame rates, Live Photo pairing), which the output replaces.
constexpr std::string_view kKeptKeys[] = {
    "com.apple.quicktime.make",
    "com.apple.quicktime.model",
    "com.apple.quicktime.software",
    "com.apple.quicktime.creationdate",
    "com.android.version",
    "com.android.manufacturer",
    "com.android.model",
};
constexpr std::string_view kKeptKeyPrefix = "com.apple.quicktime.location.";

// The user-data text atoms that libavformat reads into these plain names.
struct UserDataName {
  std::string_view name;
  uint32_t atom;
};
constexpr UserDataName kUserData[] = {
    {"location", UserDataAtom("xyz")}, {"make", UserDataAtom("mak")},
    {"model", UserDataAtom("mod")},    {"encoder", UserDataAtom("swr")},
    {"date", UserDataAtom("day")},
};

bool IsKept(std::string_view name, std::string_view value) {
  if (value.empty()) return false;
  if (name.rfind(kKeptKeyPrefix, 0) == 0) return true;
  if (std::find(std::begin(kKeptKeys), std::end(kKeptKeys), name) != std::end(kKeptKeys))
    return true;
  // The software of a file FFmpeg wrote is FFmpeg's muxer; the output names its own.
  if (name == "encoder") return value.rfind("Lavf", 0) != 0;
  return std::any_of(std::begin(kUserData), std::end(kUserData),
                     [name](const UserDataName& u) { return u.name == name; });
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p) {
  return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v >> 32));
  Put32(out, static_cast<uint32_t>(v));
}

void PutText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A box of the movie box's tree: a container whose children are parsed, or any other box (or
// trailing filler) kept byte for byte.
struct Atom {
  uint32_t type = 0;
  bool container = false;
  std::vector<uint8_t> bytes;  // a kept box, header included
  std::vector<Atom> children;
};

bool IsAmendedContainer(uint32_t type) {
  return type == FourCC("trak") || type == FourCC("mdia") || type == FourCC("udta");
}

bool ParseChildren(const uint8_t* data, uint64_t size, std::vector<Atom>& out) {
  uint64_t pos = 0;
  while (pos < size) {
    const uint64_t left = size - pos;
    if (left < 8) {
      // QuickTime closes some lists with a zero word; anything else is not a box.
      if (std::any_of(data + pos, data + size, [](uint8_t b) { return b != 0; })) return false;
      out.push_back(Atom{0, false, std::vector<uint8_t>(data + pos, data + size), {}});
      break;
    }
    uint64_t boxSize = Be32(data + pos);
    const uint32_t type = Be32(data + pos + 4);
    bool wide = false;
    if (boxSize == 0) {
      boxSize = left;
    } else if (boxSize == 1) {
      if (left < 16) return false;
      boxSize = Be64(data + pos + 8);
      wide = true;
    }
    if (boxSize < (wide ? 16u : 8u) || boxSize > left) return false;
    Atom atom;
    atom.type = type;
    if (!wide && IsAmendedContainer(type)) {
      atom.container = true;
      if (!ParseChildren(data + pos + 8, boxSize - 8, atom.children)) return false;
    } else {
      atom.bytes.assign(data + pos, data + pos + boxSize);
    }
    out.push_back(std::move(atom));
    pos += boxSize;
  }
  return true;
}

void Serialize(const Atom& atom, std::vector<uint8_t>& out) {
  if (!atom.container) {
    out.insert(out.end(), atom.bytes.begin(), atom.bytes.end());
    return;
  }
  const size_t start = out.size();
  Put32(out, 0);
  Put32(out, atom.type);
  for (const Atom& child : atom.children) Serialize(child, out);
  const uint64_t size = out.size() - start;
  for (int i = 0; i < 4; ++i) out[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

uint64_t SerializedSize(const Atom& atom) {
  if (!atom.container) return atom.bytes.size();
  uint64_t size = 8;
  for (const Atom& child : atom.children) size += SerializedSize(child);
  return size;
}

// A movie, track or media header in its 64-bit form with `time` as its creation and
// modification time. Version 0 keeps its fields after the times (mvhd and mdhd: time scale,
// then duration; tkhd: track ID and a reserved word, then duration), the duration widened.
void WidenHeader(Atom& header, uint64_t time) {
  std::vector<uint8_t>& b = header.bytes;
  // Header, version and flags, two times, two words and a duration: a box shorter cannot be
  // rewritten.
  if (b.size() < 28 || Be32(b.data()) == 1) return;
  if (b[8] == 1) {
    std::vector<uint8_t> times;
    Put64(times, time);
    Put64(times, time);
    std::copy(times.begin(), times.end(), b.begin() + 12);
    return;
  }
  if (b[8] != 0) return;
  const bool trackHeader = header.type == FourCC("tkhd");
  const size_t durationAt = trackHeader ? 28 : 24;
  if (b.size() < durationAt + 4) return;
  std::vector<uint8_t> wide(b.begin(), b.begin() + 12);
  wide[8] = 1;
  Put64(wide, time);
  Put64(wide, time);
  wide.insert(wide.end(), b.begin() + 20, b.begin() + static_cast<std::ptrdiff_t>(durationAt));
  const uint32_t duration = Be32(b.data() + durationAt);
  // All ones means "unknown" in either width.
  Put64(wide, duration == 0xFFFFFFFFu ? ~uint64_t{0} : duration);
  wide.insert(wide.end(), b.begin() + static_cast<std::ptrdiff_t>(durationAt + 4), b.end());
  const auto size = static_cast<uint32_t>(wide.size());
  for (int i = 0; i < 4; ++i) wide[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  b = std::move(wide);
}

void WidenHeaders(std::vector<Atom>& children, uint64_t time) {
  for (Atom& child : children) {
    if (child.container && child.type != FourCC("udta")) {
      WidenHeaders(child.children, time);
    } else if (child.type == FourCC("mvhd") || child.type == FourCC("tkhd") ||
               child.type == FourCC("mdhd")) {
      WidenHeader(child, time);
    }
  }
}

// A QuickTime text atom: text length, language, UTF-8 text.
Atom TextAtom(uint32_t type, std::string_view text) {
  Atom atom;
  atom.type = type;
  Put32(atom.bytes, static_cast<uint32_t>(12 + text.size()));
  Put32(atom.bytes, type);
  atom.bytes.push_back(static_cast<uint8_t>(text.size() >> 8));
  atom.bytes.push_back(static_cast<uint8_t>(text.size()));
  atom.bytes.push_back(static_cast<uint8_t>(kEnglish >> 8));
  atom.bytes.push_back(static_cast<uint8_t>(kEnglish & 0xFF));
  PutText(atom.bytes, text);
  return atom;
}

void AddUserData(std::vector<Atom>& movie, const MovieMetadata& metadata) {
  auto udta = std::find_if(movie.begin(), movie.end(),
                           [](const Atom& a) { return a.container && a.type == FourCC("udta"); });
  if (udta == movie.end()) {
    movie.push_back(Atom{FourCC("udta"), true, {}, {}});
    udta = movie.end() - 1;
  }
  std::vector<Atom>& atoms = udta->children;
  // A zero word closing the list stays last.
  const bool closed = !atoms.empty() && atoms.back().type == 0;
  for (const auto& [type, text] : metadata.userData) {
    if (text.size() > 0xFFFF) continue;
    std::erase_if(atoms, [type = type](const Atom& a) { return a.type == type; });
    atoms.insert(closed ? atoms.end() - 1 : atoms.end(), TextAtom(type, text));
  }
}

// The keys as iPhones and Android phones write them: a QuickTime meta box (no version and
// flags) in the movie box with an 'mdta' handler, the key names, and one UTF-8 item per key.
Atom KeysMeta(const ContainerTags& keys) {
  std::vector<uint8_t> body;
  // hdlr: version and flags, no component type, 'mdta', reserved words, empty name.
  Put32(body, 33);
  Put32(body, FourCC("hdlr"));
  Put32(body, 0);
  Put32(body, 0);
  Put32(body, FourCC("mdta"));
  for (int i = 0; i < 3; ++i) Put32(body, 0);
  body.push_back(0);

  std::vector<uint8_t> names;
  std::vector<uint8_t> items;
  uint32_t index = 0;
  for (const auto& [name, value] : keys) {
    ++index;
    Put32(names, static_cast<uint32_t>(8 + name.size()));
    Put32(names, FourCC("mdta"));
    PutText(names, name);
    Put32(items, static_cast<uint32_t>(24 + value.size()));
    Put32(items, index);
    Put32(items, static_cast<uint32_t>(16 + value.size()));
    Put32(items, FourCC("data"));
    Put32(items, kUtf8);
    Put32(items, 0);  // locale
    PutText(items, value);
  }
  Put32(body, static_cast<uint32_t>(16 + names.size()));
  Put32(body, FourCC("keys"));
  Put32(body, 0);
  Put32(body, index);
  body.insert(body.end(), names.begin(), names.end());
  Put32(body, static_cast<uint32_t>(8 + items.size()));
  Put32(body, FourCC("ilst"));
  body.insert(body.end(), items.begin(), items.end());

  Atom meta;
  meta.type = FourCC("meta");
  Put32(meta.bytes, static_cast<uint32_t>(8 + body.size()));
  Put32(meta.bytes, FourCC("meta"));
  meta.bytes.insert(meta.bytes.end(), body.begin(), body.end());
  return meta;
}

bool ReadAll(int fd, uint64_t offset, uint8_t* out, uint64_t count) {
  while (count > 0) {
    const ssize_t got = pread(fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<uint64_t>(got);
  }
  return true;
}

int WriteAll(int fd, uint64_t offset, const uint8_t* data, uint64_t count) {
  while (count > 0) {
    const ssize_t done = pwrite(fd, data, count, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : ENOSPC;
    data += done;
    offset += static_cast<uint64_t>(done);
    count -= static_cast<uint64_t>(done);
  }
  return 0;
}

// Where the movie box lies: it has to be the file's last box, so that nothing points past it.
int FindMovieBox(int fd, uint64_t& offset, uint64_t& size) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  const auto fileSize = static_cast<uint64_t>(info.st_size);
  for (uint64_t pos = 0; pos < fileSize;) {
    uint8_t header[16];
    if (fileSize - pos < 8 || !ReadAll(fd, pos, header, 8)) return EINVAL;
    uint64_t boxSize = Be32(header);
    if (boxSize == 1) {
      if (fileSize - pos < 16 || !ReadAll(fd, pos + 8, header + 8, 8)) return EINVAL;
      boxSize = Be64(header + 8);
    } else if (boxSize == 0) {
      boxSize = fileSize - pos;
    }
    if (boxSize < 8 || boxSize > fileSize - pos) return EINVAL;
    if (Be32(header + 4) == FourCC("moov")) {
      if (Be32(header) != boxSize || pos + boxSize != fileSize) return EINVAL;
      offset = pos;
      size = boxSize;
      return 0;
    }
    pos += boxSize;
  }
  return EINVAL;
}

}  // namespace

ContainerTags KeptTags(const AVDictionary* containerTags) {
  ContainerTags kept;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(containerTags, "", entry, AV_DICT_IGNORE_SUFFIX)))
    if (IsKept(entry->key, entry->value)) kept.emplace_back(entry->key, entry->value);
  return kept;
}

void AddTags(const ContainerTags& tags, MovieMetadata& out) {
  for (const auto& [name, value] : tags) {
    if (name.find('.') != std::string::npos) {
      out.keys.emplace_back(name, value);
      continue;
    }
    for (const UserDataName& u : kUserData)
      if (u.name == name) out.userData.emplace_back(u.atom, value);
  }
}

uint64_t WideCreationTime(const std::string& creationTimeTag) {
  int64_t microseconds = 0;
  if (creationTimeTag.empty() || av_parse_time(&microseconds, creationTimeTag.c_str(), 0) < 0)
    return 0;
  const int64_t seconds = microseconds / 1000000;
  if (seconds < -static_cast<int64_t>(kSecondsFrom1904To1970)) return 0;
  const uint64_t since1904 = static_cast<uint64_t>(seconds + int64_t{kSecondsFrom1904To1970});
  return since1904 > 0xFFFFFFFFu ? since1904 : 0;
}

int AmendMovieBox(int fd, const MovieMetadata& metadata) {
  if (metadata.empty()) return 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  if (const int error = FindMovieBox(fd, offset, size)) return error;
  if (size > kMaxMovieBoxBytes) return EINVAL;
  std::vector<uint8_t> box(size);
  if (!ReadAll(fd, offset, box.data(), size)) return EIO;
  std::vector<Atom> movie;
  if (!ParseChildren(box.data() + 8, size - 8, movie)) return EINVAL;

  if (metadata.wideCreationTime != 0) WidenHeaders(movie, metadata.wideCreationTime);
  if (!metadata.userData.empty()) AddUserData(movie, metadata);
  if (!metadata.keys.empty()) {
    // The muxer writes its own tags into udta; a meta box of the movie's own is not its.
    if (std::any_of(movie.begin(), movie.end(),
                    [](const Atom& a) { return a.type == FourCC("meta"); }))
      return EINVAL;
    movie.push_back(KeysMeta(metadata.keys));
  }

  Atom moov{FourCC("moov"), true, {}, std::move(movie)};
  if (SerializedSize(moov) > 0xFFFFFFFFu) return EINVAL;
  std::vector<uint8_t> amended;
  amended.reserve(SerializedSize(moov));
  Serialize(moov, amended);
  if (const int error = WriteAll(fd, offset, amended.data(), amended.size())) return error;
  if (ftruncate(fd, static_cast<off_t>(offset + amended.size())) != 0) return errno;
  return 0;
}

}  // namespace quarvix
