/*
 * Turns the options of stamp and preview into an AppSettings and format tables shaped like the
 * window's own. DefaultStampSetup gives the starting point. ParseLookOption and ParseBatchOption
 * each apply one argument and move the index past its value, while LoadProject replaces the whole
 * setup at the point where --project stands. Some checks depend on other options: the custom
 * formats, the date format's range under the final language, the rename pattern, and margin and
 * height against absolute stamps. These are only recorded while parsing, and FinishStampSetup
 * checks them and puts the custom formats into place after the last option.
 */
#include "cli/stamp_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/cli_options.h"
#include "engine/back_ends.h"
#include "engine/output_naming.h"
#include "session/session_state.h"
#include "settings/extension_block.h"
#include "settings/job_description.h"
#include "settings/new_configuration.h"
#include "settings/settings_file.h"
#include "stamp/custom_format_check.h"

namespace quarvix::cli {

// Plain text with no format conversions, unlike kLookOptionsHelpHead, so it is printed as it
// stands.
const char* const kBatchOptionsHelp =
    "  --bitrate MBPS         video bit rate 2.0..150.0 Mbps (default: each source's own,\n"
    "                         rounded up to whole Mbps, at least 2 and at most 25)\n"
    "  --speed-up N           keep every N-th frame, 2..10\n"
    "  --no-audio             write no audio\n"
    "  --rename PATTERN       rename each output: @N input name, @F/@f first frame's date\n"
    "                         (yymmdd) and time (hhmmss), @L/@l the last frame's\n"
    "  --set-ctime            (the recording time is always kept in the movie header)\n"
    "  --set-mtime            give each output the last frame's time as modification time\n"
    "  --accel BACKEND        software, nvidia or quicksync (default: what this machine\n"
    "                         offers; 'quarvix-cli backends' lists them with what each\n"
    "                         found); with --hw-decode and/or --hw-encode the file is\n"
    "                         decoded and/or encoded there, else in software (with a line)\n"
    "  --hw-decode            decode on the GPU\n"
    "  --hw-encode            encode on the GPU\n";

namespace {

// A printf format whose single %s takes kZoneOptionHelp in LookOptionsHelp, so a literal percent
// sign here would have to be written %%; the language table is appended after it by code.
constexpr const char* kLookOptionsHelpHead =
    "  --project FILE         the settings of a project saved by the window (.zelo): font,\n"
    "                         outline, brightness, transparency, rotation, schedule, custom\n"
    "                         formats, output folder and the rest. Options are taken in\n"
    "                         order: those after --project change the project's values,\n"
    "                         those before it are replaced by them. The project's own size,\n"
    "                         positions, zone and bit rate replace the defaults below\n"
    "  --adjust Y,M,D,h,m,s   time adjustment added to every frame (years -99..99, months\n"
    "                         -11..11, days -16..16, hours -23..23, minutes and seconds\n"
    "                         -59..59), e.g. 0,0,0,1,0,0 to turn UTC into UTC+1\n"
    "%s"
    "  --language N           stamp language 0..28 (default 3):\n";

// Appended unformatted after the language table, which is why its strftime conversions and % signs
// stand as single characters.
constexpr const char* kLookOptionsHelpTail =
    "  --date-format N        entry N of the language's date list (default 1): 1..6 for\n"
    "                         Numeric, 1..2 for Chinese, 1..7 for the others; 0 = custom\n"
    "  --time-format N        time format 1..14 (default 1); 0 = custom\n"
    "  --date-custom FORMAT   the custom date format, in strftime's conversions (%Y-%m-%d,\n"
    "                         %A %#d %B, ...; %#d drops the leading zero, %#x is the long\n"
    "                         date, \\n starts a new line); selects date format 0 unless\n"
    "                         --date-format is given\n"
    "  --time-custom FORMAT   the custom time format (%#H:%M:%S EST), the same way\n"
    "  --size N               output size 0..7: 480x270, 640x360, 800x450, 960x540,\n"
    "                         1280x720, 1600x900, 1920x1080, 7 = source size (default);\n"
    "                         the picture keeps its shape with square pixels and fits in it\n"
    "  --date-anchor CORNER   where the date stamp sits: top-left (default), top-right,\n"
    "                         bottom-left, bottom-right, or absolute (at --date-pos)\n"
    "  --time-anchor CORNER   the same for the time stamp (default bottom-left)\n"
    "  --margin PCT           the anchored stamps' distance from the picture's edges, in %\n"
    "                         of its shorter side (the height of a landscape picture) on\n"
    "                         both axes, 0..50 (default 3)\n"
    "  --height PCT           the anchored stamps' text height, in % of the picture's\n"
    "                         shorter side, 1..50 (default 5); the same look on any size,\n"
    "                         and a portrait clip's stamps as wide as its landscape clips'\n"
    "  --date-pos X,Y         put the date stamp at X,Y in output pixels, 0..4095, with its\n"
    "                         point size (absolute; the window's default is 64,64)\n"
    "  --time-pos X,Y         the same for the time stamp (the window's default 64,960)\n"
    "  --no-date, --no-time   leave that stamp out\n"
    "\n"
    "  'quarvix-cli formats [--language N]' lists the date and time formats with samples.\n";

// A missing comma is reported here. Each half then goes through ParseIntInRange with 0..4095, and
// posX and posY are written only when both halves pass, so a refused value leaves the stamp
// unchanged.
bool ParsePosition(std::string_view option, const std::string& text, StampSettings& stamp,
                   std::string& error) {
  const size_t comma = text.find(',');
  int x = 0, y = 0;
  if (comma == std::string::npos) {
    error = std::string(option) + ": expected X,Y with each in 0..4095, got '" + text + "'";
    return false;
  }
  if (!ParseIntInRange(option, std::string_view(text).substr(0, comma), 0, 4095, x, error) ||
      !ParseIntInRange(option, std::string_view(text).substr(comma + 1), 0, 4095, y, error))
    return false;
  stamp.posX = static_cast<uint32_t>(x);
  stamp.posY = static_cast<uint32_t>(y);
  return true;
}

// Works in tenths of a Mbps: 12.34 becomes round(123.4) = 123. The negated comparisons also refuse
// NaN, since any comparison with NaN is false. Empty text and trailing characters are caught
// through `end`.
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

// Only the exact, case-sensitive names are accepted; `anchor` is left unchanged when none matches.
bool ParseAnchor(std::string_view option, const std::string& text, StampAnchor& anchor,
                 std::string& error) {
  static constexpr std::pair<const char*, StampAnchor> kCorners[] = {
      {"top-left", StampAnchor::kTopLeft},       {"top-right", StampAnchor::kTopRight},
      {"bottom-left", StampAnchor::kBottomLeft}, {"bottom-right", StampAnchor::kBottomRight},
      {"absolute", StampAnchor::kAbsolute},
  };
  for (const auto& [name, corner] : kCorners) {
    if (text == name) {
      anchor = corner;
      return true;
    }
  }
  error = std::string(option) +
          ": expected top-left, top-right, bottom-left, bottom-right or absolute, got '" + text +
          "'";
  return false;
}

// Changes both stamps' placements; SetAnchor cannot refuse values the parsers let through.
template <typename Change>
void ChangePlacements(AppSettings& settings, Change change) {
  // Stamp 0 is the date stamp and 1 the time stamp, as the callers of SetStampAnchor use them.
  for (int stamp = 0; stamp < 2; ++stamp) {
    AnchorPlacement placement = AnchorOf(settings, stamp);
    change(placement);
    SetAnchor(settings, stamp, placement);
  }
}

// Reads the whole placement and writes it back with only the anchor changed, so margins and height
// survive a change of corner.
void SetStampAnchor(AppSettings& settings, int stamp, StampAnchor anchor) {
  AnchorPlacement placement = AnchorOf(settings, stamp);
  placement.anchor = anchor;
  SetAnchor(settings, stamp, placement);
}

// A stamp on its custom format carries the format's text and what it shows, as the window
// keeps them when "custom" is chosen: that decides when the stamp is drawn anew.
void SelectCustom(StampSettings& stamp, const std::string& format) {
  SetFieldText(stamp.customFormat, format);
  UpdateCustomFormatFlags(stamp);
}

}  // namespace

// The settings start from ResetSettings, then take the last entry of the size list (which the help
// names as the source size) and the two corners. LoadProject sets interfaceIdle again after a
// project replaces the settings.
StampSetup DefaultStampSetup() {
  StampSetup setup;
  AppSettings& s = setup.settings;
  ResetSettings(s);
  s.interfaceIdle = 1;
  s.outputSizeIndex = kOutputSizeCount - 1;
  SetStampAnchor(s, 0, StampAnchor::kTopLeft);
  SetStampAnchor(s, 1, StampAnchor::kBottomLeft);
  SetZoneChoice(s, DefaultZoneChoice());
  return setup;
}

std::string LookOptionsHelp() {
  // 4096 bytes hold the head with kZoneOptionHelp filled in; snprintf cuts off longer text instead
  // of writing past the buffer.
  char head[4096];
  std::snprintf(head, sizeof head, kLookOptionsHelpHead, kZoneOptionHelp);
  std::string help = head;
  // Four languages go on each line. Language 0 opens a line with a 25-space indent and 1..3 follow
  // after one space. After language 3, the padding that %-10s added is trimmed before the line
  // break, and the last language ends its line even when the line is short.
  for (int language = 0; language < kLanguageCount; ++language) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%2d %-10s", language, kLanguageNames[language]);
    help += language % 4 == 0 ? "                         " : " ";
    help += entry;
    if (language % 4 == 3 || language + 1 == kLanguageCount) {
      while (help.back() == ' ') help.pop_back();
      help += '\n';
    }
  }
  return help + kLookOptionsHelpTail;
}

// If a match sets `error`, every later `option` call is false and the final else returns true. An
// argument that produced an error therefore counts as handled, with the error left for the caller.
bool ParseLookOption(const std::vector<std::string>& args, size_t& i, StampSetup& setup,
                     std::string& error) {
  AppSettings& s = setup.settings;
  const std::string& arg = args[i];
  // The comma expression sets the field and then yields true.
  if (arg == "--no-date") return s.dateStamp.enabled = 0, true;
  if (arg == "--no-time") return s.timeStamp.enabled = 0, true;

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
    // The list's length depends on the language; FinishStampSetup checks it at the end.
    if (error.empty() &&
        ParseIntInRange("--date-format", value, 0, 7, s.dateStamp.formatIndex, error))
      setup.dateFormatGiven = true;
  } else if (option("--time-format")) {
    if (error.empty() && ParseIntInRange("--time-format", value, 0, kTimeFormatCount - 1,
                                         s.timeStamp.formatIndex, error))
      setup.timeFormatGiven = true;
  } else if (option("--date-custom")) {
    // Checked at the end, under the language the stamp will use.
    if (error.empty()) setup.dateCustom = value;
  } else if (option("--time-custom")) {
    if (error.empty()) setup.timeCustom = value;
  } else if (option("--size")) {
    // The preview shows the output's picture, so it takes the output size too.
    if (error.empty())
      ParseIntInRange("--size", value, 0, kOutputSizeCount - 1, s.outputSizeIndex, error);
  } else if (option("--date-pos")) {
    // A position also makes that stamp absolute: --date-pos after --date-anchor wins, and a later
    // --date-anchor anchors the stamp again while keeping the position.
    if (error.empty() && ParsePosition("--date-pos", value, s.dateStamp, error))
      SetStampAnchor(s, 0, StampAnchor::kAbsolute);
  } else if (option("--time-pos")) {
    if (error.empty() && ParsePosition("--time-pos", value, s.timeStamp, error))
      SetStampAnchor(s, 1, StampAnchor::kAbsolute);
  } else if (option("--date-anchor")) {
    StampAnchor anchor;
    if (error.empty() && ParseAnchor("--date-anchor", value, anchor, error))
      SetStampAnchor(s, 0, anchor);
  } else if (option("--time-anchor")) {
    StampAnchor anchor;
    if (error.empty() && ParseAnchor("--time-anchor", value, anchor, error))
      SetStampAnchor(s, 1, anchor);
  } else if (option("--margin")) {
    int32_t margin = 0;
    // One percentage sets marginX and marginY of both stamps, an absolute one included.
    // placementGiven lets FinishStampSetup refuse the option when no stamp is anchored.
    if (error.empty() && ParsePercent("--margin", value, 0, kMaxMargin, margin, error)) {
      ChangePlacements(s, [margin](AnchorPlacement& p) { p.marginX = p.marginY = margin; });
      setup.placementGiven = true;
    }
  } else if (option("--height")) {
    int32_t height = 0;
    if (error.empty() &&
        ParsePercent("--height", value, kMinTextHeight, kMaxTextHeight, height, error)) {
      ChangePlacements(s, [height](AnchorPlacement& p) { p.height = height; });
      setup.placementGiven = true;
    }
  } else if (option("--tz")) {
    ZoneChoice zone;
    if (error.empty() && ParseZone("--tz", value, zone, error)) SetZoneChoice(s, zone);
  } else {
    return !error.empty();
  }
  return true;
}

// Built like ParseLookOption: valueless flags return at once, and an error set by a match makes
// the function return true with `error` set.
bool ParseBatchOption(const std::vector<std::string>& args, size_t& i, StampSetup& setup,
                      std::string& error) {
  AppSettings& s = setup.settings;
  const std::string& arg = args[i];
  if (arg == "--no-audio") return s.disableAudio = 1, true;
  if (arg == "--set-ctime") return s.setCreationTime = 1, true;
  if (arg == "--set-mtime") return s.setModificationTime = 1, true;
  if (arg == "--hw-decode") return s.hwDecode = 1, true;
  if (arg == "--hw-encode") return s.hwEncode = 1, true;

  std::string value;
  auto option = [&](const char* name) {
    return error.empty() && MatchOption(args, i, name, value, error);
  };
  // An accepted --bitrate also stops each file's rate from following its source's.
  if (option("--bitrate")) {
    if (error.empty() && ParseBitrate(value, s.bitrateTenths, error))
      setup.bitrateFollowsSource = false;
  } else if (option("--speed-up")) {
    // speedUp is switched on only when the factor parses within
    // kMinSpeedUpFactor..kMaxSpeedUpFactor.
    if (error.empty() && ParseIntInRange("--speed-up", value, kMinSpeedUpFactor, kMaxSpeedUpFactor,
                                         s.speedUpFactor, error))
      s.speedUp = 1;
  } else if (option("--accel")) {
    if (error.empty()) {
      if (BackEndNamed(value)) {
        setup.accel = value;
      } else {
        std::string names;
        const std::span<const BackEnd> rows = BuiltInBackEnds();
        // Lists the built-in keys for the message: with keys a, b and c it reads "a, b or c", and
        // with a single key just "a".
        for (size_t row = 0; row < rows.size(); ++row)
          names += (row == 0                 ? ""
                    : row + 1 == rows.size() ? " or "
                                             : ", ") +
                   std::string(rows[row].key);
        error = "--accel: expected " + names + ", got '" + value + "'";
      }
    }
  } else if (option("--rename")) {
    if (error.empty()) {
      // An empty pattern and one that SetFieldText refuses get the same message. renameOutput is
      // set only once the text is stored, and the pattern's content is checked later in
      // FinishStampSetup.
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

// Loads into a SessionState seeded with the current setup and copies back only on kLoaded, so a
// refused or unreadable project leaves the setup as it was.
bool LoadProject(const std::string& path, StampSetup& setup, std::string& error) {
  SessionState session;
  session.settings = setup.settings;
  session.formats = setup.formats;
  std::string reason;
  switch (session.LoadProject(path, reason, false)) {
    case ProjectLoad::kLoaded:
      break;
    case ProjectLoad::kUnreadable:
      error = "--project: cannot load '" + path + "': " + reason;
      return false;
    case ProjectLoad::kRefused:
      error = "--project: " + reason;
      return false;
  }
  setup.settings = session.settings;
  // interfaceIdle is set again as in DefaultStampSetup, since the project's settings replaced it.
  setup.settings.interfaceIdle = 1;
  setup.formats = session.formats;
  // A project that names no folder keeps the -o given before it.
  if (!session.outputFolder.empty()) setup.outputFolder = session.outputFolder;
  // The project replaced what the options before it chose.
  setup.dateCustom.reset();
  setup.timeCustom.reset();
  setup.dateFormatGiven = false;
  setup.timeFormatGiven = false;
  setup.placementGiven = false;
  // A project from the window carries its own bit rate, or its choice to follow the source's.
  setup.bitrateFollowsSource = BitrateFollowsSource(session.settings);
  return true;
}

// Custom date formats are kept per language group, and languages past the last group share that
// last group's entries.
bool FinishStampSetup(StampSetup& setup, std::string& error) {
  AppSettings& s = setup.settings;
  const int group = std::min(s.language, kDateFormatGroups - 1);
  // References let one loop handle both stamps: the date entry is entry 0 of the group's date
  // list, and the time entry is entry 0 of the single time list.
  const struct {
    const char* option;
    const std::optional<std::string>& format;
    std::string& entry;
    bool formatGiven;
    int& formatIndex;
  } customs[] = {
      {"--date-custom", setup.dateCustom, setup.formats.date[group][0], setup.dateFormatGiven,
       s.dateStamp.formatIndex},
      {"--time-custom", setup.timeCustom, setup.formats.time[0], setup.timeFormatGiven,
       s.timeStamp.formatIndex},
  };
  for (const auto& custom : customs) {
    if (!custom.format) continue;
    if (custom.format->empty()) {
      error = std::string(custom.option) +
              ": the format is empty (--no-date and --no-time leave a stamp out)";
      return false;
    }
    if (const std::string problem = CustomFormatProblem(*custom.format, s.language);
        !problem.empty()) {
      error = std::string(custom.option) + ": " + problem;
      return false;
    }
    custom.entry = *custom.format;
    // The custom format is selected only when no format number was given after the last project.
    // With --date-format 2 --date-custom X, X is stored in entry 0 but format 2 stays selected.
    if (!custom.formatGiven) custom.formatIndex = 0;
  }

  const int count = DateFormatCount(s.language);
  // The parse allowed 0..7 for every language. If DateFormatCount gives 7 for the final language,
  // --date-format 7 is refused here with "expected 0..6".
  if (setup.dateFormatGiven && s.dateStamp.formatIndex >= count) {
    error = "--date-format: expected 0.." + std::to_string(count - 1) + " for language " +
            std::to_string(s.language) + " (" + kLanguageNames[s.language] + "), got " +
            std::to_string(s.dateStamp.formatIndex);
    return false;
  }
  // A project's format that the language's list lacks: the window, too, falls back to the
  // list's first entry when the language changes under it.
  FitDateFormatToLanguage(s);
  if (s.renameOutput) {
    // The pattern may come from --rename or from a project, so it is checked once, on the final
    // settings.
    const std::string problem = RenamePatternProblem(FieldText(s.renamePattern));
    if (!problem.empty()) {
      error = "--rename: the pattern cannot name a file in the output folder: " + problem;
      return false;
    }
  }
  const auto anchored = [&s](int stamp) {
    return AnchorOf(s, stamp).anchor != StampAnchor::kAbsolute;
  };
  // One anchored stamp is enough for --margin and --height to take effect, so only two absolute
  // stamps are refused.
  if (setup.placementGiven && !anchored(0) && !anchored(1)) {
    error =
        "--margin and --height place anchored stamps only, and both stamps are absolute "
        "(--date-pos and --time-pos make them so; --date-anchor and --time-anchor anchor them)";
    return false;
  }
  // A project's custom formats pass the rule the options' pass (these did already).
  if (const std::string problem = StampFormatsProblem(JobDescriptionFrom(s), setup.formats);
      !problem.empty()) {
    error = "--project: " + problem;
    return false;
  }
  // Runs whether format 0 came from a custom option or from a project, so the stamp's custom text
  // and flags match the table entry it is drawn from.
  if (s.dateStamp.formatIndex == 0) SelectCustom(s.dateStamp, setup.formats.date[group][0]);
  if (s.timeStamp.formatIndex == 0) SelectCustom(s.timeStamp, setup.formats.time[0]);
  return true;
}

}  // namespace quarvix::cli
