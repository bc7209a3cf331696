/*
 * Checks custom stamp formats by formatting them against sample times. CustomFormatProblem tests
 * the encoding and field length before FitsEveryDay's trial runs, and StampFormatsProblem applies
 * it to the formats that a job's enabled stamps would show.
 */
#include "stamp/custom_format_check.h"

#include <algorithm>
#include <cstdio>

#include "platform/time_formatter.h"
#include "platform/utf.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "stamp/stamp_text.h"

namespace quarvix {

// The stamp's text limit equals the custom format field's, so one number bounds both.
static_assert(kMaxFormattedLength == kMaxCustomFormatUnits);

bool FitsEveryDay(const std::string& format, int language, TimeCode* misfit) {
  // Days 22 to 28 of a month fall on every weekday.
  std::string text;
  // 12 months by 7 days by 2 hours gives 168 trial formattings, stopping at the first misfit.
  for (int month = 1; month <= 12; ++month) {
    for (int day = 22; day <= 28; ++day) {
      // 10 and 22 give both a morning and an evening time for twelve-hour formats.
      for (int hour : {10, 22}) {
        const TimeCode time{2020, month, day, hour, 59, 59, 0};
        if (FormatCustomText(format, time, language, false, text)) continue;
        if (misfit) *misfit = time;
        return false;
      }
    }
  }
  return true;
}

std::string CustomFormatProblem(const std::string& format, int language) {
  const std::u16string units = Utf8ToUtf16(format);
  // A format that does not survive the round trip through UTF-16 unchanged is rejected.
  if (Utf16ToUtf8(units) != format) return "the format is not valid UTF-8";
  if (units.size() > kMaxCustomFormatUnits) {
    return "the format has " + std::to_string(units.size()) + " characters; at most " +
           std::to_string(kMaxCustomFormatUnits) + " fit";
  }
  TimeCode time;
  if (FitsEveryDay(format, language, &time)) return {};
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return "its text does not fit the stamp's " + std::to_string(kMaxFormattedLength) +
         " characters (for example on " + when + ")";
}

std::string StampFormatsProblem(const JobDescription& description, const FormatTables& formats) {
  // The group the stamp text reads; a language outside the table reads as the default group.
  const bool known = description.language >= 0 && description.language < kLanguageCount;
  // std::min sends every language at or past the last group to that group.
  const int group = known ? std::min(description.language, kDateFormatGroups - 1) : 3;
  const struct {
    const char* name;
    const StampStyle& stamp;
    const std::string& format;
  } stamps[] = {{"date", description.date(), formats.date[group][0]},
                {"time", description.time(), formats.time[0]}};
  for (const auto& s : stamps) {
    // Only a stamp that is on with format index 0 is checked; the date comes before the time, and
    // the first problem found is returned.
    if (s.stamp.enabled == 0 || s.stamp.formatIndex != 0) continue;
    if (const std::string problem = CustomFormatProblem(s.format, description.language);
        !problem.empty())
      return "the custom " + std::string(s.name) + " format \"" + s.format +
             "\" cannot be used: " + problem;
  }
  return {};
}

}  // namespace quarvix
