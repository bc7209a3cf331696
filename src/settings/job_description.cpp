/*
 * Turns the stored settings record into a JobDescription. Each stamp's stored fields become a
 * StampStyle, with its integer flags read as booleans. Its placement comes from AnchorOf and the
 * zone from ZoneChoiceOf, so both arrive in range even from a record that was never sanitized. The
 * output size, bitrate, speed-up, sound and back-end wishes are derived from their stored codes.
 */
#include "settings/job_description.h"

#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "settings/new_configuration.h"

namespace quarvix {

// Every stored flag is true for any nonzero value, not only for 1.
StampStyle StampStyleFrom(const StampSettings& stored) {
  StampStyle style;
  style.enabled = stored.enabled != 0;
  style.formatIndex = stored.formatIndex;
  style.customHasDate = stored.customHasDate != 0;
  style.customHasTime = stored.customHasTime != 0;
  style.uppercase = stored.uppercase != 0;
  // The font's face name is converted from its fixed UTF-16 field to UTF-8.
  style.family = FieldText(stored.font.lfFaceName);
  style.weight = stored.font.lfWeight;
  style.italic = stored.font.lfItalic != 0;
  style.pointSizeTenths = stored.pointSizeTenths;
  style.posX = stored.posX;
  style.posY = stored.posY;
  style.outline = stored.outline;
  style.fontBrightness = stored.fontBrightness;
  style.outlineBrightness = stored.outlineBrightness;
  style.transparency = stored.transparency;
  style.rotation = stored.rotation;
  style.scheduleMode = stored.scheduleMode;
  style.sceneOnSeconds = stored.sceneOnSeconds;
  style.sceneThreshold = stored.sceneThreshold;
  style.dateOnSeconds = stored.dateOnSeconds;
  style.periodOnSeconds = stored.periodOnSeconds;
  style.periodSeconds = stored.periodSeconds;
  style.fadeEnabled = stored.fadeEnabled != 0;
  style.fadeSeconds = stored.fadeSeconds;
  style.delayEnabled = stored.delayEnabled != 0;
  style.delaySeconds = stored.delaySeconds;
  return style;
}

JobDescription JobDescriptionFrom(const AppSettings& s) {
  JobDescription description;
  description.stamps[0] = {StampStyleFrom(s.dateStamp), AnchorOf(s, 0)};
  description.stamps[1] = {StampStyleFrom(s.timeStamp), AnchorOf(s, 1)};
  description.language = s.language;
  description.adjustment = {s.adjustYears, s.adjustMonths,  s.adjustDays,
                            s.adjustHours, s.adjustMinutes, s.adjustSeconds};
  description.zone = ZoneChoiceOf(s);
  description.outputSizeIndex = s.outputSizeIndex;
  // The guard matters for a record that was never sanitized: an out-of-range index leaves the
  // width and height as JobDescription's defaults instead of reading past kOutputSizes. Index 7
  // gives 1 by 1.
  if (s.outputSizeIndex >= 0 && s.outputSizeIndex < kOutputSizeCount) {
    description.outputWidth = kOutputSizes[s.outputSizeIndex].width;
    description.outputHeight = kOutputSizes[s.outputSizeIndex].height;
  }
  // The bitrate is stored in tenths of kBitrateTenth units, so the default of 250 gives 250 ×
  // kBitrateTenth.
  description.bitrate = s.bitrateTenths * kBitrateTenth;
  description.bitrateFollowsSource = BitrateFollowsSource(s);
  // With speed-up off the factor is 1 whatever is stored; with it on and the default factor, it is
  // 5.
  description.speedUp = s.speedUp != 0 ? s.speedUpFactor : 1;
  // The stored flag disables audio, so the sense is inverted here.
  description.keepSound = s.disableAudio == 0;
  description.renameOutput = s.renameOutput != 0;
  description.renamePattern = FieldText(s.renamePattern);
  description.setCreationTime = s.setCreationTime != 0;
  description.setModificationTime = s.setModificationTime != 0;
  // kAccelNone and every unexpected code map to AccelVendor::kAny.
  description.backEnd.vendor = s.accelMode == kAccelNvidia      ? AccelVendor::kNvidia
                               : s.accelMode == kAccelQuickSync ? AccelVendor::kQuickSync
                                                                : AccelVendor::kAny;
  description.backEnd.decode = s.hwDecode != 0;
  description.backEnd.encode = s.hwEncode != 0;
  return description;
}

}  // namespace quarvix
