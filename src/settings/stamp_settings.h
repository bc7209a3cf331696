// One stamp's style as the settings record stores it (388 bytes each, date and time), the
// ranges the options accept, and the record's UTF-16 text fields. The job description carries
// the styles as they are, so the layers that draw stamps need nothing else of the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarvix {

// Font description in the layout of a Windows LOGFONTW (92 bytes).
struct LogFont {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  char16_t lfFaceName[32];
};

struct StampSettings {
  char16_t customFormat[100];
  int32_t customHasDate;
  int32_t customHasTime;
  int32_t enabled;
  int32_t uppercase;
  int32_t formatIndex;
  uint32_t posX;
  uint32_t posY;
  LogFont font;
  int32_t pointSizeTenths;
  int32_t outline;
  int32_t fontBrightness;
  int32_t outlineBrightness;
  int32_t transparency;
  int32_t scheduleMode;
  uint32_t sceneOnSeconds;
  uint32_t sceneThreshold;
  uint32_t dateOnSeconds;
  uint32_t periodOnSeconds;
  uint32_t periodSeconds;
  uint32_t spareSeconds;
  int32_t fadeEnabled;
  uint32_t fadeSeconds;
  int32_t delayEnabled;
  uint32_t delaySeconds;
  int32_t rotation;
};

static_assert(sizeof(LogFont) == 92);
static_assert(offsetof(LogFont, lfWeight) == 16);
static_assert(offsetof(LogFont, lfItalic) == 20);
static_assert(offsetof(LogFont, lfFaceName) == 28);
static_assert(sizeof(StampSettings) == 388);
static_assert(offsetof(StampSettings, customHasDate) == 200);
static_assert(offsetof(StampSettings, enabled) == 208);
static_assert(offsetof(StampSettings, posX) == 220);
static_assert(offsetof(StampSettings, font) == 228);
static_assert(offsetof(StampSettings, pointSizeTenths) == 320);
static_assert(offsetof(StampSettings, transparency) == 336);
static_assert(offsetof(StampSettings, scheduleMode) == 340);
static_assert(offsetof(StampSettings, spareSeconds) == 364);
static_assert(offsetof(StampSettings, rotation) == 384);

// Ranges of the settings that the dialogs and the command line accept.
inline constexpr int kLanguageCount = 29;
inline constexpr int kOutputSizeCount = 8;
inline constexpr int kTimeFormatCount = 15;
inline constexpr int kMinBitrateTenths = 20;
inline constexpr int kMaxBitrateTenths = 1500;
inline constexpr int kMinSpeedUpFactor = 2;
inline constexpr int kMaxSpeedUpFactor = 10;
inline constexpr int kMaxTransparency = 90;

struct OutputSize {
  uint32_t width;
  uint32_t height;
  const char* caption;
};
// UTF-16 units that fit a custom format's field beside the record, terminator not counted.
inline constexpr size_t kMaxCustomFormatUnits = 99;

// Index outputSizeIndex; 1 x 1 means "keep the source size".
extern const std::array<OutputSize, kOutputSizeCount> kOutputSizes;

// Captions of the stamp language list, index `language`.
extern const std::array<const char*, kLanguageCount> kLanguageNames;

// Number of entries in the date stamp's format list for a language (custom included).
int DateFormatCount(int language);

void UpdateCustomFormatFlags(StampSettings& stamp);

// UTF-16 record fields <-> UTF-8 text.
template <size_t N>
std::string FieldText(const char16_t (&field)[N]);
std::string Utf16FieldToUtf8(const char16_t* field, size_t capacity);
// Stores `text` with its terminator; refuses (returns false, field unchanged) what does not fit.
bool SetFieldText(char16_t* field, size_t capacity, std::string_view text);

template <size_t N>
std::string FieldText(const char16_t (&field)[N]) {
  return Utf16FieldToUtf8(field, N);
}
template <size_t N>
bool SetFieldText(char16_t (&field)[N], std::string_view text) {
  return SetFieldText(field, N, text);
}

}  // namespace quarvix
