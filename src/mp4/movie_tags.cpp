#include "mp4/movie_tags.h"

#include <cmath>
#include <functional>
#include <vector>

namespace quarvix {
namespace {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// QuickTime's user-data text atoms begin with the copyright sign (0xA9).
constexpr uint32_t Copyright(const char (&s)[4]) {
  return 0xA9u << 24 | uint32_t(uint8_t(s[0])) << 16 | uint32_t(uint8_t(s[1])) << 8 |
         uint32_t(uint8_t(s[2]));
}

constexpr uint32_t kUtf8 = 1;
constexpr size_t kMaxKeys = 4096;

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Calls `visit` with each child box's type and payload [begin, end) within [begin, end). A box
// whose size runs past its parent ends the list; a 64-bit size or a size of 0 is not used by any
// box read here, so it ends the list too.
void Children(const uint8_t* data, uint32_t begin, uint32_t end,
              const std::function<void(uint32_t, uint32_t, uint32_t)>& visit) {
  for (uint32_t at = begin; at <= end && end - at >= 8;) {
    const uint32_t size = Be32(data + at);
    if (size < 8 || size > end - at) return;
    visit(Be32(data + at + 4), at + 8, at + size);
    at += size;
  }
}

class TagWalk {
 public:
  TagWalk(const uint8_t* data, MovieTags& tags) : data_(data), tags_(tags) {}

  void Movie(uint32_t begin, uint32_t end) {
    Children(data_, begin, end, [this](uint32_t type, uint32_t from, uint32_t to) {
      if (type == FourCC("trak")) Track(from, to);
      if (type == FourCC("udta")) UserData(from, to);
      if (type == FourCC("meta")) Meta(from, to);
    });
  }

 private:
  // A track's handlers (media and data) name their vendor; Apple's devices write 'appl'.
  void Track(uint32_t begin, uint32_t end) {
    Children(data_, begin, end, [this](uint32_t type, uint32_t from, uint32_t to) {
      if (type == FourCC("mdia") || type == FourCC("minf")) Track(from, to);
      if (type == FourCC("hdlr") && to - from >= 16 && Be32(data_ + from + 12) == FourCC("appl"))
        tags_.appleHandler = true;
    });
  }

  void UserData(uint32_t begin, uint32_t end) {
    Children(data_, begin, end, [this](uint32_t type, uint32_t from, uint32_t to) {
      if (type == FourCC("meta")) {
        Meta(from, to);
      } else if (type == FourCC("smta")) {
        tags_.samsungUserData = true;
      } else if (type == FourCC("loci")) {
        Location(from, to);
      } else if (type == Copyright("xyz") || type == Copyright("mak") || type == Copyright("mod") ||
                 type == Copyright("swr")) {
        std::string text;
        if (TextAtom(from, to, text)) Item(type, text);
      }
    });
  }

  // 3GPP's location box (FFmpeg writes it into MP4 files): version and flags, language, a
  // name ending in a zero (UTF-8, or UTF-16 after its byte-order mark), role, then longitude,
  // latitude and altitude in 16.16 fixed point.
  void Location(uint32_t begin, uint32_t end) {
    uint32_t at = begin + 6;
    if (at > end) return;
    const bool wide = end - at >= 2 && data_[at] == 0xFE && data_[at + 1] == 0xFF;
    const uint32_t unit = wide ? 2 : 1;
    for (;; at += unit) {
      if (end - at < unit) return;
      if (data_[at] == 0 && (!wide || data_[at + 1] == 0)) break;
    }
    at += unit + 1;  // the terminator and the role
    if (at > end || end - at < 8) return;
    const auto fixed = [this](uint32_t from) {
      return static_cast<int32_t>(Be32(data_ + from)) / 65536.0;
    };
    const GpsPosition position{fixed(at + 4), fixed(at)};
    const bool valid = std::fabs(position.latitude) <= 90 && std::fabs(position.longitude) <= 180 &&
                       (position.latitude != 0 || position.longitude != 0);
    if (!tags_.position && valid) tags_.position = position;
  }

  // QuickTime's text atom: a 16-bit length and language, then the text; several may follow.
  bool TextAtom(uint32_t begin, uint32_t end, std::string& text) const {
    if (end - begin < 4) return false;
    const uint32_t length = Be16(data_ + begin);
    if (length > end - begin - 4 || length > kMaxTagText) return false;
    text.assign(reinterpret_cast<const char*>(data_ + begin + 4), length);
    return true;
  }

  // A meta box: keys with an item list (QuickTime), or an item list of four-character items
  // (iTunes style, as FFmpeg writes it). QuickTime's meta box has no version and flags; the ISO
  // box's are zero, which no child's size is.
  void Meta(uint32_t begin, uint32_t end) {
    if (end - begin >= 4 && Be32(data_ + begin) == 0) begin += 4;
    std::vector<std::string> keys;
    uint32_t itemsFrom = 0, itemsTo = 0;
    Children(data_, begin, end, [&](uint32_t type, uint32_t from, uint32_t to) {
      if (type == FourCC("keys")) Keys(from, to, keys);
      if (type == FourCC("ilst")) {
        itemsFrom = from;
        itemsTo = to;
      }
    });
    if (itemsTo == 0) return;
    Children(data_, itemsFrom, itemsTo, [&](uint32_t type, uint32_t from, uint32_t to) {
      std::string text;
      if (!DataText(from, to, text)) return;
      if (type >= 1 && type <= keys.size()) {
        Key(keys[type - 1], text);
      } else if (keys.empty()) {
        Item(type, text);
      }
    });
  }

  // The key names in order; a key of another name space keeps its place as an empty name.
  void Keys(uint32_t begin, uint32_t end, std::vector<std::string>& keys) const {
    if (end - begin < 8) return;
    const uint32_t count = Be32(data_ + begin + 4);
    // A count that the box cannot hold says the list is damaged; its indexes mean nothing.
    if (count > (end - begin - 8) / 8) return;
    uint32_t at = begin + 8;
    for (uint32_t i = 0; i < count && i < kMaxKeys; ++i) {
      if (end - at < 8) return;
      const uint32_t size = Be32(data_ + at);
      if (size < 8 || size > end - at) return;
      const bool named = Be32(data_ + at + 4) == FourCC("mdta") && size - 8 <= kMaxTagText;
      keys.emplace_back(named ? std::string(reinterpret_cast<const char*>(data_ + at + 8), size - 8)
                              : std::string());
      at += size;
    }
  }

  // The first 'data' box of an item, when it holds UTF-8 text.
  bool DataText(uint32_t begin, uint32_t end, std::string& text) const {
    bool found = false;
    Children(data_, begin, end, [&](uint32_t type, uint32_t from, uint32_t to) {
      if (found || type != FourCC("data") || to - from < 8) return;
      found = true;
      const uint32_t length = to - from - 8;
      if (Be32(data_ + from) != kUtf8 || length > kMaxTagText) {
        text.clear();
        found = false;
        return;
      }
      text.assign(reinterpret_cast<const char*>(data_ + from + 8), length);
    });
    return found;
  }

  void Key(const std::string& key, const std::string& text) {
    constexpr std::string_view kApple = "com.apple.quicktime.";
    constexpr std::string_view kAndroid = "com.android.";
    if (key.starts_with(kApple)) tags_.appleKeys = true;
    if (key.starts_with(kAndroid)) tags_.androidKeys = true;
    if (key == kCaptureDateKey) {
      CaptureDate date;
      if (!tags_.captureDate && ParseCaptureDate(text, date)) tags_.captureDate = date;
    } else if (key == kLocationKey || key == "location") {
      Position(text);
    } else if (key == kAndroidVersionKey) {
      Keep(tags_.androidVersion, text);
    } else if (key == "com.apple.quicktime.make" || key == "com.android.manufacturer") {
      Keep(tags_.make, text);
    } else if (key == "com.apple.quicktime.model" || key == "com.android.model") {
      Keep(tags_.model, text);
    } else if (key == "com.apple.quicktime.software") {
      Keep(tags_.software, text);
    }
  }

  void Item(uint32_t type, const std::string& text) {
    if (type == Copyright("xyz")) Position(text);
    if (type == Copyright("mak")) Keep(tags_.make, text);
    if (type == Copyright("mod")) Keep(tags_.model, text);
    if (type == Copyright("swr")) Keep(tags_.software, text);
  }

  void Position(const std::string& text) {
    GpsPosition position;
    if (!tags_.position && ParseIso6709(text, position)) tags_.position = position;
  }

  // The first non-empty value wins, as a reader of the keys sees it first.
  static void Keep(std::string& field, const std::string& text) {
    if (field.empty()) field = text.substr(0, text.find('\0'));
  }

  const uint8_t* data_;
  MovieTags& tags_;
};

// One coordinate: a sign, `degreeDigits` digits of degrees, then optionally two of minutes and
// two of seconds, the last of them with a fraction.
bool Coordinate(std::string_view text, size_t& at, int degreeDigits, double limit, double& out) {
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  const double sign = text[at++] == '-' ? -1 : 1;
  const size_t digitsFrom = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  const std::string_view whole = text.substr(digitsFrom, at - digitsFrom);
  double fraction = 0;
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    const size_t fractionFrom = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += (text[at++] - '0') * scale;
      scale /= 10;
    }
    if (at == fractionFrom) return false;
  }
  const auto number = [&whole](size_t from, size_t n) {
    double v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (whole[i] - '0');
    return v;
  };
  const size_t d = static_cast<size_t>(degreeDigits);
  double degrees;
  if (whole.size() == d) {
    degrees = number(0, d) + fraction;
  } else if (whole.size() == d + 2) {
    const double minutes = number(d, 2) + fraction;
    if (minutes >= 60) return false;
    degrees = number(0, d) + minutes / 60;
  } else if (whole.size() == d + 4) {
    const double minutes = number(d, 2);
    const double seconds = number(d + 2, 2) + fraction;
    if (minutes >= 60 || seconds >= 60) return false;
    degrees = number(0, d) + minutes / 60 + seconds / 3600;
  } else {
    return false;
  }
  if (degrees > limit) return false;
  out = sign * degrees;
  return true;
}

}  // namespace

MovieTags ReadMovieTags(const uint8_t* payload, uint32_t size) {
  MovieTags tags;
  TagWalk(payload, tags).Movie(0, size);
  return tags;
}

bool ParseIso6709(std::string_view text, GpsPosition& out) {
  if (text.size() > kMaxTagText) return false;
  size_t at = 0;
  GpsPosition position;
  if (!Coordinate(text, at, 2, 90, position.latitude) ||
      !Coordinate(text, at, 3, 180, position.longitude))
    return false;
  // An altitude, a reference system and the closing '/' may follow; anything else is no position.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    ++at;
    const size_t from = at;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
    if (at == from) return false;
  }
  if (text.substr(at).starts_with("CRS")) {
    at += 3;
    while (at < text.size() && text[at] != '/') {
      const char c = text[at++];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
        return false;
    }
  }
  if (at < text.size() && text[at] == '/') ++at;
  // Some writers end the text with a zero byte.
  while (at < text.size() && text[at] == '\0') ++at;
  if (at != text.size()) return false;
  if (position.latitude == 0 && position.longitude == 0) return false;
  out = position;
  return true;
}

}  // namespace quarvix
