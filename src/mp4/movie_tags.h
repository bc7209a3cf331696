// What a movie's own tags say about where and by what it was recorded: the capture date, the
// GPS position, the maker, model and software, and the marks makers leave (QuickTime keys,
// handler vendors, their own user-data boxes). Read from the layouts phones and cameras write:
// the movie's meta box of "mdta" keys (iPhones, Android phones, FFmpeg with use_metadata_tags),
// iTunes-style item lists, QuickTime user-data text atoms (Android's udta/(c)xyz) and 3GPP's
// location box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mp4/capture_date.h"

namespace quarvix {

inline constexpr std::string_view kLocationKey = "com.apple.quicktime.location.ISO6709";
inline constexpr std::string_view kAndroidVersionKey = "com.android.version";
// A tag text longer than this is no value this reader wants.
inline constexpr size_t kMaxTagText = 256;

struct GpsPosition {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
};

struct MovieTags {
  std::optional<CaptureDate> captureDate;
  std::optional<GpsPosition> position;
  std::string make;
  std::string model;
  std::string software;
  std::string androidVersion;    // com.android.version
  bool appleKeys = false;        // a com.apple.quicktime.* key
  bool androidKeys = false;      // a com.android.* key
  bool appleHandler = false;     // a handler whose vendor is 'appl'
  bool samsungUserData = false;  // Samsung's udta/smta box
};

// Reads the tags of the movie box payload (without its 8-byte header). Never fails: whatever is
// damaged or missing is left out.
MovieTags ReadMovieTags(const uint8_t* payload, uint32_t size);

// An ISO 6709 position as phones store it: "+35.6895+139.6917/", with an altitude
// ("+35.6895+139.6917+012.345/"), a reference system ("...CRSWGS_84/"), in degrees and minutes
// or degrees, minutes and seconds ("+3541.37+13941.50/"); the closing '/' may be missing. False
// for anything else, and for 0,0, which cameras write when they have no fix.
bool ParseIso6709(std::string_view text, GpsPosition& out);

}  // namespace quarvix
