/*
 * Turns the settings record into a plain job spec in one pass. Each field is copied, scaled or
 * mapped from its stored form, and the stamps' anchors, the zone and the follow-the-source choice
 * are read through the tagged-block helpers. Nothing is kept between calls.
 */
#include "settings/job_spec.h"

#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "settings/new_configuration.h"

namespace quarvix {

JobSpec JobSpecFrom(const AppSettings& s) {
  JobSpec spec;
  spec.stamps[0] = {s.dateStamp, AnchorOf(s, 0)};
  spec.stamps[1] = {s.timeStamp, AnchorOf(s, 1)};
  spec.language = s.language;
  spec.adjustment = {s.adjustYears, s.adjustMonths,  s.adjustDays,
                     s.adjustHours, s.adjustMinutes, s.adjustSeconds};
  spec.zone = ZoneChoiceOf(s);
  spec.outputSizeIndex = s.outputSizeIndex;
  // An index outside the table leaves the width and height at JobSpec's defaults.
  if (s.outputSizeIndex >= 0 && s.outputSizeIndex < kOutputSizeCount) {
    spec.outputWidth = kOutputSizes[s.outputSizeIndex].width;
    spec.outputHeight = kOutputSizes[s.outputSizeIndex].height;
  }
  // Converts tenths of a Mb/s to bits per second: a stored 85 gives 8,500,000.
  spec.bitrate = s.bitrateTenths * kBitrateTenth;
  spec.bitrateFollowsSource = BitrateFollowsSource(s);
  // With the speed-up switch off, the factor is ignored and 1 keeps every frame.
  spec.speedUp = s.speedUp != 0 ? s.speedUpFactor : 1;
  spec.keepSound = s.disableAudio == 0;
  spec.renameOutput = s.renameOutput != 0;
  spec.renamePattern = FieldText(s.renamePattern);
  spec.setCreationTime = s.setCreationTime != 0;
  spec.setModificationTime = s.setModificationTime != 0;
  // Any accelMode other than those two becomes kAny, so kSoftware is never chosen here.
  spec.backEnd.vendor = s.accelMode == kAccelNvidia      ? AccelVendor::kNvidia
                        : s.accelMode == kAccelQuickSync ? AccelVendor::kQuickSync
                                                         : AccelVendor::kAny;
  spec.backEnd.decode = s.hwDecode != 0;
  spec.backEnd.encode = s.hwEncode != 0;
  return spec;
}

}  // namespace quarvix
