/*
 * Converts text between UTF-8, UTF-16 and 32-bit wchar_t by decoding the input into code points
 * and re-encoding each one. Malformed input becomes U+FFFD instead of raising an error, so every
 * function returns a string for any input.
 */
#include "platform/utf.h"

#include <cstdint>

namespace quarvix {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8 at `pos`, advancing it.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  // The caller must ensure pos < s.size(). A stray continuation byte or a lead byte of 0xF8 or
  // above falls to the final else branch.
  const uint8_t lead = byte(pos++);
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    // A missing or wrong continuation byte ends the sequence with one replacement character. pos
    // stays on the offending byte, so that byte is decoded again as the start of the next
    // character.
    if (pos >= s.size() || (byte(pos) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (byte(pos++) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past U+10FFFF and surrogate halves. For example, C0 80 decodes
  // to 0, which is below the two-byte minimum of 0x80.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

void EncodeUtf8(char32_t cp, std::string& out) {
  // Surrogate halves and out-of-range values cannot be encoded, so they become U+FFFD; this is how
  // a lone surrogate from Utf16ToUtf8 ends up.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Reserving by byte count is enough, because each UTF-8 byte yields at most one UTF-16 unit:
  // four-byte sequences produce only two units.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = DecodeUtf8(text, pos);
    // Code points above U+FFFF are split into a surrogate pair. For U+1F600, 0xF600 >> 10 = 0x3D
    // gives D83D, and the low ten bits, 0x200, give DE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate is joined only with an immediately following low surrogate. A lone half is
    // encoded on its own and becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    EncodeUtf8(cp, out);
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  static_assert(sizeof(wchar_t) == 4, "wchar_t is expected to hold UTF-32");
  std::wstring out;
  out.reserve(text.size());
  // DecodeUtf8 never returns a value above 0x10FFFF, so each code point fits in the 32-bit wchar_t
  // checked above.
  for (size_t pos = 0; pos < text.size();) out += static_cast<wchar_t>(DecodeUtf8(text, pos));
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) EncodeUtf8(static_cast<char32_t>(c), out);
  return out;
}

}  // namespace quarvix
