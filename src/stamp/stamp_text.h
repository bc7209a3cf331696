// Stamp texts: a frame's TimeCode turned into the date and the time stamp text in the chosen
// format, language and case. Safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mp4/time_code.h"

namespace quarvix {

struct FormatTables;
struct JobDescription;

// Date stamp text (UTF-8; carriage returns separate lines). Empty when the expansion does not
// fit 99 characters.
std::string FormatDateText(const TimeCode& time, const JobDescription& description,
                           const FormatTables& tables);
// Time stamp text with the frame (":%02d") or millisecond (".%03d") suffix of its format.
std::string FormatTimeText(const TimeCode& time, uint64_t elapsedMilliseconds,
                           const JobDescription& description, const FormatTables& tables);
// The text a custom date or time format gives (format index 0 of either stamp), for the custom
// format dialog's preview. False, with `text` empty, when the expansion does not fit 99
// characters, which the stamps would show as an empty text.
bool FormatCustomText(std::string_view format, const TimeCode& time, int language, bool uppercase,
                      std::string& text);
// averageDuration x frameNumber x 1000 / timescale in unsigned 64-bit; 0 for a zero timescale.
uint64_t ElapsedMilliseconds(uint32_t averageDuration, int32_t frameNumber, uint32_t timescale);

}  // namespace quarvix
