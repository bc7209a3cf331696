// What a window without a configuration file starts with, as the command line does: both stamps
// anchored in the picture's corners, the source's size and bit rate, and a time zone. Also the
// choice that each file is encoded at its source's own bit rate, which the record keeps beside
// the fixed bit rate.
#pragma once

#include "settings/app_settings.h"
#include "settings/extension_block.h"

namespace quarvix {

// Whether each file is encoded at its source's own bit rate (see FollowedBitrate) instead of
// `bitrateTenths`. A tagged word in the record's reserved area at offset 2464 holds the choice; a
// record without it (every file written before it, and any "Zelo-1.0.0" file) uses its stored
// bit rate.
bool BitrateFollowsSource(const AppSettings& settings);
// Following the source adds the tagged word; not following removes it, so that such a record
// keeps the bytes of one that never had it.
void SetBitrateFollowsSource(AppSettings& settings, bool follows);

// ResetSettings, then what suits a first batch of any camera's or phone's clips: the date stamp
// anchored top left and the time stamp bottom left (3 % margins, 5 % high), the source's size,
// the bit rate following the source, and the automatic time zone (DefaultZoneChoice).
void ResetToNewConfiguration(AppSettings& settings);

}  // namespace quarvix
