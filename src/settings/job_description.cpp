#include "settings/job_description.h"

#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "settings/new_configuration.h"

namespace quarvix {

JobDescription JobDescriptionFrom(const AppSettings& s) {
  JobDescription description;
  description.stamps[0] = {s.dateStamp, AnchorOf(s, 0)};
  description.stamps[1] = {s.timeStamp, AnchorOf(s, 1)};
  description.language = s.language;
  description.adjustment = {s.adjustYears, s.adjustMonths,  s.adjustDays,
                            s.adjustHours, s.adjustMinutes, s.adjustSeconds};
  description.zone = ZoneChoiceOf(s);
  description.outputSizeIndex = s.outputSizeIndex;
  if (s.outputSizeIndex >= 0 && s.outputSizeIndex < kOutputSizeCount) {
    description.outputWidth = kOutputSizes[s.outputSizeIndex].width;
    description.outputHeight = kOutputSizes[s.outputSizeIndex].height;
  }
  description.bitrate = s.bitrateTenths * kBitrateTenth;
  description.bitrateFollowsSource = BitrateFollowsSource(s);
  description.speedUp = s.speedUp != 0 ? s.speedUpFactor : 1;
  description.keepSound = s.disableAudio == 0;
  description.renameOutput = s.renameOutput != 0;
  description.renamePattern = FieldText(s.renamePattern);
  description.setCreationTime = s.setCreationTime != 0;
  description.setModificationTime = s.setModificationTime != 0;
  description.backEnd.vendor = s.accelMode == kAccelNvidia      ? AccelVendor::kNvidia
                               : s.accelMode == kAccelQuickSync ? AccelVendor::kQuickSync
                                                                : AccelVendor::kAny;
  description.backEnd.decode = s.hwDecode != 0;
  description.backEnd.encode = s.hwEncode != 0;
  return description;
}

}  // namespace quarvix
