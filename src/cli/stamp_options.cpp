#include "cli/stamp_options.h"

#include <cmath>
#include <cstdlib>

#include "cli/cli_options.h"
#include "engine/output_naming.h"
#include "settings/app_settings.h"

namespace quarvix::cli {

const char* const kStampOptionsHelp =
    "  --adjust Y,M,D,h,m,s   time adjustment added to every frame (years -99..99, months\n"
    "                         -11..11, days -16..16, hours -23..23, minutes and seconds\n"
    "                         -59..59), e.g. 0,0,0,1,0,0 to turn UTC into UTC+1\n"
    "  --language N           stamp language 0..28 (0 Numeric, 1 Chinese, 2 English,\n"
    "                         3 Default, 11 French, 12 German, 17 Japanese, ...)\n"
    "  --date-format N        date format of the language's list (1..7; 0 = custom)\n"
    "  --time-format N        time format 1..14 (1 21:50:38, 3 9:50:38pm, 10 09:50:38:02,\n"
    "                         11 9:50:38.200, ...; 0 = custom)\n"
    "  --date-pos X,Y         top-left of the date stamp in source pixels (default 64,64)\n"
    "  --time-pos X,Y         top-left of the time stamp (default 64,960)\n"
    "  --no-date, --no-time   leave that stamp out\n"
    "  --size N               output size 0..7: 480x270, 640x360, 800x450, 960x540,\n"
    "                         1280x720, 1600x900, 1920x1080 (default), 7 = source size\n"
    "  --bitrate MBPS         video bit rate 2.0..150.0 Mbps (default 25.0)\n"
    "  --speed-up N           keep every N-th frame, 2..10\n"
    "  --no-audio             write no audio\n"
    "  --rename PATTERN       rename each output: @N input name, @F/@f first frame's date\n"
    "                         (yymmdd) and time (hhmmss), @L/@l the last frame's\n"
    "  --set-ctime            (the recording time is always kept in the movie header)\n"
    "  --set-mtime            give each output the last frame's time as modification time\n";

namespace {

bool ParsePosition(std::string_view option, const std::string& text, StampSettings& stamp,
                   std::string& error) {
  const size_t comma = text.find(',');
  int x = 0, y = 0;
  if (comma == std::string::npos) {
    error = std::string(option) + ": expected X,Y, got '" + text + "'";
    return false;
  }
  if (!ParseIntInRange(option, std::string_view(text).substr(0, comma), 0, 4095, x, error) ||
      !ParseIntInRange(option, std::string_view(text).substr(comma + 1), 0, 4095, y, error))
    return false;
  stamp.posX = static_cast<uint32_t>(x);
  stamp.posY = static_cast<uint32_t>(y);
  return true;
}

bool ParseBitrate(const std::string& text, int& tenths, std::string& error) {
  char* end = nullptr;
  const double mbps = std::strtod(text.c_str(), &end);
  const double scaled = std::round(mbps * 10);
  if (text.empty() || *end != '\0' || !(scaled >= kMinBitrateTenths) ||
      !(scaled <= kMaxBitrateTenths)) {
    error = "--bitrate: expected Mbps in 2.0..150.0, got '" + text + "'";
    return false;
  }
  tenths = static_cast<int>(scaled);
  return true;
}

}  // namespace

bool ParseStampOption(const std::vector<std::string>& args, size_t& i, AppSettings& s,
                      std::string& error) {
  const std::string& arg = args[i];
  if (arg == "--no-date") return s.dateStamp.enabled = 0, true;
  if (arg == "--no-time") return s.timeStamp.enabled = 0, true;
  if (arg == "--no-audio") return s.disableAudio = 1, true;
  if (arg == "--set-ctime") return s.setCreationTime = 1, true;
  if (arg == "--set-mtime") return s.setModificationTime = 1, true;

  std::string value;
  auto option = [&](const char* name) {
    return error.empty() && MatchOption(args, i, name, value, error);
  };
  if (option("--adjust")) {
    TimeOffset offset;
    if (error.empty() && ParseAdjust("--adjust", value, offset, error)) {
      s.adjustYears = offset.years;
      s.adjustMonths = offset.months;
      s.adjustDays = offset.days;
      s.adjustHours = offset.hours;
      s.adjustMinutes = offset.minutes;
      s.adjustSeconds = offset.seconds;
    }
  } else if (option("--language")) {
    if (error.empty())
      ParseIntInRange("--language", value, 0, kLanguageCount - 1, s.language, error);
  } else if (option("--date-format")) {
    // The list's length depends on the language; CheckStampOptions checks it at the end.
    if (error.empty())
      ParseIntInRange("--date-format", value, 0, 7, s.dateStamp.formatIndex, error);
  } else if (option("--time-format")) {
    if (error.empty())
      ParseIntInRange("--time-format", value, 0, kTimeFormatCount - 1, s.timeStamp.formatIndex,
                      error);
  } else if (option("--date-pos")) {
    if (error.empty()) ParsePosition("--date-pos", value, s.dateStamp, error);
  } else if (option("--time-pos")) {
    if (error.empty()) ParsePosition("--time-pos", value, s.timeStamp, error);
  } else if (option("--size")) {
    if (error.empty())
      ParseIntInRange("--size", value, 0, kOutputSizeCount - 1, s.outputSizeIndex, error);
  } else if (option("--bitrate")) {
    if (error.empty()) ParseBitrate(value, s.bitrateTenths, error);
  } else if (option("--speed-up")) {
    if (error.empty() && ParseIntInRange("--speed-up", value, kMinSpeedUpFactor, kMaxSpeedUpFactor,
                                         s.speedUpFactor, error))
      s.speedUp = 1;
  } else if (option("--rename")) {
    if (error.empty()) {
      if (value.empty() || !SetFieldText(s.renamePattern, value))
        error = "--rename: the pattern must have 1..99 characters";
      else
        s.renameOutput = 1;
    }
  } else {
    return !error.empty();
  }
  return true;
}

bool CheckStampOptions(const AppSettings& s, std::string& error) {
  if (s.renameOutput) {
    const std::string problem = RenamePatternProblem(FieldText(s.renamePattern));
    if (!problem.empty()) {
      error = "--rename: the pattern cannot name a file in the output folder: " + problem;
      return false;
    }
  }
  const int count = DateFormatCount(s.language);
  if (s.dateStamp.formatIndex >= count) {
    error = "--date-format: expected 0.." + std::to_string(count - 1) + " for language " +
            std::to_string(s.language) + ", got " + std::to_string(s.dateStamp.formatIndex);
    return false;
  }
  return true;
}

}  // namespace quarvix::cli
