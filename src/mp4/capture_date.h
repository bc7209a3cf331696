// The capture date iPhones and many Android phones store beside the movie header: the
// "com.apple.quicktime.creationdate" entry of the movie's meta keys, ISO 8601 text with the
// recording's own offset from UTC ("2019-06-01T11:25:57+0300"). Unlike the movie header's
// creation time, which is written when the file is, it says when recording started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvix {

inline constexpr std::string_view kCaptureDateKey = "com.apple.quicktime.creationdate";
// A date with an offset and fractional seconds fits well within this; longer text is no date.
inline constexpr size_t kMaxCaptureDateLength = 64;

struct CaptureDate {
  int64_t instant = 0;  // UTC seconds since 1970-01-01
  int32_t offset = 0;   // the recording's offset from UTC, seconds east
  std::string text;     // as stored
};

// Reads "YYYY-MM-DDTHH:MM:SS", optional fractional seconds (dropped), and an offset "Z",
// "+HHMM", "+HH:MM" or "+HH" (or with '-'). False for anything else: a date without an offset
// cannot be placed in time, and fields out of their calendar ranges are no date.
bool ParseCaptureDate(std::string_view text, CaptureDate& out);

}  // namespace quarvix
