/*
 * Turns arbitrary bytes into a quoted JSON string by walking the text one UTF-8 sequence at a
 * time. Utf8SequenceLength decides whether the bytes at the current position form a valid
 * sequence. Valid multi-byte sequences are copied unchanged, and single ASCII bytes are escaped
 * where JSON needs it. A byte that starts no valid sequence becomes the escape for U+FFFD and is
 * skipped alone, so decoding resumes at the very next byte.
 */
#include "cli/json_text.h"

#include <cstdint>
#include <cstdio>

namespace quarvix::cli {
namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0. Overlong forms, surrogates
// and values past U+10FFFF are not valid.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t min = 0;
  uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  // E0 80 80 decodes to 0, below min 0x800, so it is overlong; ED A0 80 gives 0xD800, a surrogate;
  // F4 90 80 80 gives 0x110000, past the limit.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
    i += length;
  }
  return out + '"';
}

}  // namespace quarvix::cli
