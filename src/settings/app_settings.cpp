/*
 * Holds the settings record's lookup tables and its defaults, converts its fixed UTF-16 fields to
 * and from UTF-8, and repairs records read from disk. ResetSettings builds the default record, and
 * SanitizeSettings builds a fresh one on each call to take its fallbacks from. SanitizeSettings
 * clamps each plain field, terminates each text field, repairs both stamps, then the date format
 * against the language and finally the extension block, and sums the repairs.
 * UpdateCustomFormatFlags derives a stamp's date and time flags from the percent codes in its
 * custom format.
 */
#include "settings/app_settings.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"
#include "settings/extension_block.h"

namespace quarvix {

// Indexed by outputSizeIndex, which SanitizeSettings keeps in [0, kOutputSizeCount - 1]. The
// default index 6 selects 1920x1080.
const std::array<OutputSize, kOutputSizeCount> kOutputSizes = {{
    {480, 270, "480x270"},
    {640, 360, "640x360"},
    {800, 450, "800x450"},
    {960, 540, "960x540"},
    {1280, 720, "1280x720"},
    {1600, 900, "1600x900"},
    {1920, 1080, "1920x1080"},
    {1, 1, "native"},
}};

// Indexed by AppSettings::language; the default language 3 is "Default".
const std::array<const char*, kLanguageCount> kLanguageNames = {
    "Numeric", "Chinese",   "English",   "Default",    "Albanian",  "Bulgarian",
    "Catalan", "Czech",     "Danish",    "Dutch",      "Finnish",   "French",
    "German",  "Greek",     "Hungarian", "Icelandic",  "Italian",   "Japanese",
    "Korean",  "Norwegian", "Polish",    "Portuguese", "Romanian",  "Russian",
    "Slovak",  "Spanish",   "Swedish",   "Turkish",    "Indonesian"};

// Language 0 lists 7 date formats, language 1 lists 3 and every other language lists 8. This
// bounds dateStamp.formatIndex in SanitizeSettings and in FitDateFormatToLanguage.
int DateFormatCount(int language) {
  if (language == 0) return 7;
  if (language == 1) return 3;
  return 8;
}

// Stops at the first zero or at capacity, whichever comes first, so a field that fills its
// capacity without a terminator still converts without reading past it.
std::string Utf16FieldToUtf8(const char16_t* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return Utf16ToUtf8(std::u16string_view(field, length));
}

bool SetFieldText(char16_t* field, size_t capacity, std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  // One unit is kept for the terminator: in a 100-unit field a text of 99 UTF-16 units fits and
  // one of 100 does not. On false the field is left untouched.
  if (wide.size() + 1 > capacity) return false;
  std::copy(wide.begin(), wide.end(), field);
  field[wide.size()] = 0;
  return true;
}

void ResetSettings(AppSettings& s) {
  // Every byte is zeroed first, reserved areas included, so any field not set below reads as 0.
  std::memset(&s, 0, sizeof s);
  s.language = 3;
  s.outputSizeIndex = 6;
  s.bitrateTenths = 250;
  s.previewZoom = 2;
  s.speedUpFactor = 5;
  s.reserved2732 = 1;
  SetFieldText(s.renamePattern, "@N-20@F@f-@L@l");

  StampSettings& d = s.dateStamp;
  d.enabled = 1;
  d.formatIndex = 1;
  d.posX = 64;
  d.posY = 64;
  d.font.lfHeight = -48;
  d.font.lfWeight = 700;
  d.font.lfOutPrecision = 3;
  d.font.lfClipPrecision = 2;
  d.font.lfQuality = 3;
  d.font.lfPitchAndFamily = 0x12;
  SetFieldText(d.font.lfFaceName, "Arial");
  d.pointSizeTenths = 360;
  d.outline = 1;
  d.fontBrightness = 220;
  d.outlineBrightness = 20;
  d.scheduleMode = 0;
  d.sceneOnSeconds = 3;
  d.sceneThreshold = 0;
  d.dateOnSeconds = 3;
  d.periodOnSeconds = 3;
  d.periodSeconds = 60;
  d.spareSeconds = 3;
  d.fadeSeconds = 1;
  d.delaySeconds = 3;

  // The time stamp starts as a copy of the finished date stamp and is then moved to posY 960.
  // Later changes to d do not reach it.
  s.timeStamp = d;
  d.customHasTime = 1;
  s.timeStamp.posX = 64;
  s.timeStamp.posY = 960;
}

namespace {

bool Contains(std::u16string_view text, std::u16string_view needle) {
  return text.find(needle) != std::u16string_view::npos;
}

bool ContainsAny(std::u16string_view text, std::initializer_list<std::u16string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::u16string_view n) { return Contains(text, n); });
}

// The same bounded scan as Utf16FieldToUtf8, but it returns a view into the field instead of a
// converted copy.
std::u16string_view FieldView(const char16_t* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return {field, length};
}

}  // namespace

// Each flag becomes 1 when any listed code appears anywhere in the text, and 0 otherwise, so a
// format with no codes has both flags 0. Matching is by substring: any text that holds the two
// characters of a code counts.
void UpdateCustomFormatFlags(StampSettings& stamp) {
  const std::u16string_view text = FieldView(stamp.customFormat, std::size(stamp.customFormat));
  // The flagged spellings ("%#d") are listed beside the plain ones because the flag sits
  // between the percent sign and the letter.
  stamp.customHasDate =
      ContainsAny(text, {u"%a",  u"%A", u"%b",  u"%B", u"%#c", u"%c", u"%#d", u"%d",
                         u"%#j", u"%j", u"%#m", u"%m", u"%#U", u"%U", u"%#w", u"%w",
                         u"%#W", u"%W", u"%#x", u"%x", u"%#y", u"%y", u"%#Y", u"%Y"})
          ? 1
          : 0;
  stamp.customHasTime =
      ContainsAny(text, {u"%#H", u"%H", u"%#M", u"%M", u"%#S", u"%S", u"%X"}) ? 1 : 0;
}

namespace {

// Puts `value` back to `fallback` when it lies outside [lo, hi]; counts the repairs.
template <typename T>
void Clamp(T& value, T lo, T hi, T fallback, int& fixes) {
  // Both bounds are inclusive. A value that is out of range is replaced as a whole rather than
  // pulled to the nearer bound.
  if (value < lo || value > hi) {
    value = fallback;
    ++fixes;
  }
}

void Terminate(char16_t* field, size_t capacity, int& fixes) {
  // The field is cut only when no zero lies within its capacity. The last unit is then
  // overwritten, so a 100-unit field keeps 99 units of text.
  if (FieldView(field, capacity).size() == capacity) {
    field[capacity - 1] = 0;
    ++fixes;
  }
}

// The text fields are terminated before anything else reads them. Each numeric field falls back to
// the matching field of the default stamp that the caller passes in. formatIndex is left to the
// caller, because its bound depends on the language.
void SanitizeStamp(StampSettings& st, const StampSettings& defaults, int& fixes) {
  Terminate(st.customFormat, std::size(st.customFormat), fixes);
  Terminate(st.font.lfFaceName, std::size(st.font.lfFaceName), fixes);
  Clamp(st.customHasDate, 0, 1, defaults.customHasDate, fixes);
  Clamp(st.customHasTime, 0, 1, defaults.customHasTime, fixes);
  Clamp(st.enabled, 0, 1, defaults.enabled, fixes);
  Clamp(st.uppercase, 0, 1, defaults.uppercase, fixes);
  Clamp(st.outline, 0, 1, defaults.outline, fixes);
  Clamp(st.fadeEnabled, 0, 1, defaults.fadeEnabled, fixes);
  Clamp(st.delayEnabled, 0, 1, defaults.delayEnabled, fixes);
  Clamp(st.fontBrightness, 0, 255, defaults.fontBrightness, fixes);
  Clamp(st.outlineBrightness, 0, 255, defaults.outlineBrightness, fixes);
  Clamp(st.transparency, 0, kMaxTransparency, defaults.transparency, fixes);
  Clamp(st.scheduleMode, 0, 3, defaults.scheduleMode, fixes);
  // Font sizes beyond 720 points only make the rasterizer cut the text.
  Clamp(st.pointSizeTenths, 10, 7200, defaults.pointSizeTenths, fixes);
  // The unsigned bounds match the unsigned fields, so the template deduces a single type.
  Clamp(st.posX, 0u, 4095u, defaults.posX, fixes);
  Clamp(st.posY, 0u, 4095u, defaults.posY, fixes);
  // Durations are multiplied by the frame rate; a day is far more than any dialog allows.
  constexpr uint32_t kDay = 86400;
  Clamp(st.sceneOnSeconds, 0u, kDay, defaults.sceneOnSeconds, fixes);
  Clamp(st.sceneThreshold, 0u, kDay, defaults.sceneThreshold, fixes);
  Clamp(st.dateOnSeconds, 0u, kDay, defaults.dateOnSeconds, fixes);
  Clamp(st.periodOnSeconds, 0u, kDay, defaults.periodOnSeconds, fixes);
  Clamp(st.periodSeconds, 0u, kDay, defaults.periodSeconds, fixes);
  Clamp(st.spareSeconds, 0u, kDay, defaults.spareSeconds, fixes);
  Clamp(st.fadeSeconds, 0u, kDay, defaults.fadeSeconds, fixes);
  Clamp(st.delaySeconds, 0u, kDay, defaults.delaySeconds, fixes);
  // Rotation accepts only the four right angles. Any other value, 45 for example, takes the
  // default's rotation.
  if (st.rotation != 0 && st.rotation != 90 && st.rotation != 180 && st.rotation != 270) {
    st.rotation = defaults.rotation;
    ++fixes;
  }
}

}  // namespace

int SanitizeSettings(AppSettings& s) {
  AppSettings defaults;
  ResetSettings(defaults);
  int fixes = 0;
  Clamp(s.interfaceIdle, 0, 1, defaults.interfaceIdle, fixes);
  Clamp(s.utcNoticeOff, 0, 1, defaults.utcNoticeOff, fixes);
  Clamp(s.language, 0, kLanguageCount - 1, defaults.language, fixes);
  // The date and time adjustments fall back to 0 instead of to a default field.
  Clamp(s.adjustYears, -99, 99, 0, fixes);
  Clamp(s.adjustMonths, -11, 11, 0, fixes);
  Clamp(s.adjustDays, -16, 16, 0, fixes);
  Clamp(s.adjustHours, -23, 23, 0, fixes);
  Clamp(s.adjustMinutes, -59, 59, 0, fixes);
  Clamp(s.adjustSeconds, -59, 59, 0, fixes);
  Clamp(s.outputSizeIndex, 0, kOutputSizeCount - 1, defaults.outputSizeIndex, fixes);
  Clamp(s.bitrateTenths, kMinBitrateTenths, kMaxBitrateTenths, defaults.bitrateTenths, fixes);
  Clamp(s.setCreationTime, 0, 1, 0, fixes);
  Clamp(s.setModificationTime, 0, 1, 0, fixes);
  Clamp(s.renameOutput, 0, 1, 0, fixes);
  Clamp(s.previewZoom, 1, 2, defaults.previewZoom, fixes);
  Clamp(s.hwDecode, 0, 1, 0, fixes);
  Clamp(s.hwEncode, 0, 1, 0, fixes);
  Clamp(s.disableAudio, 0, 1, 0, fixes);
  Clamp(s.speedUp, 0, 1, 0, fixes);
  // A stored 0 reads as 5, like any other factor the dialog would not accept.
  Clamp(s.speedUpFactor, kMinSpeedUpFactor, kMaxSpeedUpFactor, defaults.speedUpFactor, fixes);
  // The stored code 1 is refused here like any other unknown code and becomes kAccelNone.
  if (s.accelMode != kAccelNone && s.accelMode != kAccelQuickSync && s.accelMode != kAccelNvidia) {
    s.accelMode = kAccelNone;
    ++fixes;
  }
  Terminate(s.renamePattern, std::size(s.renamePattern), fixes);
  Terminate(s.lastAddedFile, std::size(s.lastAddedFile), fixes);
  Terminate(s.projectPath, std::size(s.projectPath), fixes);

  SanitizeStamp(s.dateStamp, defaults.dateStamp, fixes);
  SanitizeStamp(s.timeStamp, defaults.timeStamp, fixes);
  // This runs after language has been clamped, because the bound is taken from it. With language
  // 1, an index of 3 falls back to 1.
  Clamp(s.dateStamp.formatIndex, 0, DateFormatCount(s.language) - 1, defaults.dateStamp.formatIndex,
        fixes);
  Clamp(s.timeStamp.formatIndex, 0, kTimeFormatCount - 1, defaults.timeStamp.formatIndex, fixes);
  // The extension block is repaired last, and its repairs are added to the same count.
  fixes += SanitizeExtensionBlock(s);
  return fixes;
}

}  // namespace quarvix
