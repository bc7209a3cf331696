/*
 * Parses and checks the option values that the quarvix-cli commands share, and reports errors and
 * output in one common form. Each Parse function reads a string_view and writes its target only on
 * success; otherwise it fills `error` with a message that names the option. A command first splits
 * its arguments with SplitAtDoubleDash, then walks the options with MatchOption and hands each
 * value to the matching parser. UsageError and SetupError print to stderr and return kExitUsage.
 * CommonOption, PrintVersion and ExitAfterOutput end a command that wrote to stdout, by flushing
 * stdout and checking the result.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "engine/library_versions.h"
#include "platform/time_zones.h"

namespace quarvix::cli {

// Uses std::from_chars, which rejects a leading '+', so one '+' is skipped first. Whitespace,
// trailing characters and values outside int all fail. Example: "+7" in 0..10 gives 7, "7x" stops
// at 'x' and fails, and "99999999999" makes from_chars report result_out_of_range.
bool ParseIntInRange(std::string_view option, std::string_view text, int min, int max, int& value,
                     std::string& error) {
  int parsed = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // A '+' followed by '-' is not skipped, so "+-5" fails instead of parsing as -5. A lone "+" is
  // kept too and fails.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') ++begin;
  const auto [stop, ec] = std::from_chars(begin, end, parsed);
  // stop != end rejects trailing text such as "12abc", which from_chars alone would accept as 12.
  if (text.empty() || ec != std::errc() || stop != end || parsed < min || parsed > max) {
    error = std::string(option) + ": expected an integer in " + std::to_string(min) + ".." +
            std::to_string(max) + ", got '" + std::string(text) + "'";
    return false;
  }
  value = parsed;
  return true;
}

// Walks the six fields in order, cutting `rest` at each comma and checking each piece with
// ParseIntInRange against plus or minus the field's limit. The pointer-to-member in each table
// entry picks the TimeOffset field. Example: "0,0,0,-6,0,0" puts -6 in hours and 0 in the rest.
bool ParseAdjust(std::string_view option, std::string_view text, TimeOffset& offset,
                 std::string& error) {
  struct Field {
    const char* name;
    int limit;
    int32_t TimeOffset::*member;
  };
  static constexpr std::array<Field, 6> kFields{{
      {"years", 99, &TimeOffset::years},
      {"months", 11, &TimeOffset::months},
      {"days", 16, &TimeOffset::days},
      {"hours", 23, &TimeOffset::hours},
      {"minutes", 59, &TimeOffset::minutes},
      {"seconds", 59, &TimeOffset::seconds},
  }};
  // Built in a copy, so a failure part way through leaves `offset` as it was.
  TimeOffset parsed;
  std::string_view rest = text;
  for (size_t i = 0; i < kFields.size(); ++i) {
    const size_t comma = rest.find(',');
    const bool last = i + 1 == kFields.size();
    // Each of the first five pieces must end at a comma and the sixth must not. So "1,2,3" fails
    // at the third piece, and seven values fail at the sixth, which still holds a comma.
    if (last != (comma == std::string_view::npos)) {
      error = std::string(option) + ": expected six values Y,M,D,h,m,s, got '" + std::string(text) +
              "'";
      return false;
    }
    const std::string_view item = rest.substr(0, comma);
    int value = 0;
    // The message names the field, e.g. "--adjust days: expected an integer in -16..16".
    const std::string name = std::string(option) + " " + kFields[i].name;
    if (!ParseIntInRange(name, item, -kFields[i].limit, kFields[i].limit, value, error)) {
      return false;
    }
    parsed.*kFields[i].member = value;
    if (!last) rest = rest.substr(comma + 1);
  }
  offset = parsed;
  return true;
}

const char* const kZoneOptionHelp =
    "  --tz auto[:FALLBACK]|ZONE|local|file[:FALLBACK]|none\n"
    "                         the time zone the stamps show the recording time in. auto (the\n"
    "                         default) decides per file: the recording's own offset where it\n"
    "                         has one (a phone's capture date); for a phone, which writes UTC,\n"
    "                         the zone at its GPS position, else FALLBACK (default: this\n"
    "                         computer's zone); anything else, which mostly records local time,\n"
    "                         as recorded. Or a zone of the tz database (Europe/Berlin), this\n"
    "                         computer's (local), the recording's own offset where the file\n"
    "                         has one (file; else FALLBACK, else UTC), or none: the movie\n"
    "                         header's time as it is. Summer time follows the zone frame by\n"
    "                         frame, and a capture date starts the recording. --adjust applies\n"
    "                         after the zone\n";

namespace {

// "berlin" finds "Europe/Berlin": zones whose last part is the text, regardless of case.
std::string ZoneSuggestions(std::string_view text) {
  // ASCII-only lowering: adding 32 turns 'A'..'Z' into 'a'..'z' and leaves every other byte alone.
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return out;
  };
  // With no '/' in the text, rfind gives npos and npos + 1 wraps to 0, so the whole text is
  // compared. Ids without '/' are handled the same way.
  const std::string wanted = lower(text.substr(text.rfind('/') + 1));
  std::string found;
  for (const std::string& id : TimeZoneIds()) {
    const std::string_view city = std::string_view(id).substr(id.rfind('/') + 1);
    // An id matches on its last part, or on the whole id, regardless of case. Matches are joined
    // with ", " in the order TimeZoneIds yields them.
    if (lower(city) != wanted && lower(id) != lower(text)) continue;
    found += (found.empty() ? "" : ", ") + id;
  }
  return found;
}

// Returns true for a known zone. Otherwise it builds the error, adding the matching zones or, when
// none match, two examples.
bool ZoneOrError(std::string_view option, std::string_view zone, std::string& error) {
  if (IsKnownTimeZone(zone)) return true;
  error = std::string(option) + ": '" + std::string(zone) + "' is no zone of the tz database";
  const std::string suggestions = ZoneSuggestions(zone);
  error += suggestions.empty() ? " (for example Europe/Berlin or America/New_York)"
                               : "; did you mean " + suggestions + "?";
  return false;
}

}  // namespace

// Checks the fixed words first and treats any other text as a tz zone. Only the forms with a colon
// and a plain zone are checked against the tz database. "auto" alone takes DefaultZoneChoice
// whole, while "auto:Europe/Berlin" sets kAutomatic with that zone as the fallback.
bool ParseZone(std::string_view option, std::string_view text, ZoneChoice& choice,
               std::string& error) {
  constexpr std::string_view kFile = "file";
  constexpr std::string_view kAuto = "auto";
  ZoneChoice parsed;
  if (text == kAuto) {
    parsed = DefaultZoneChoice();
  } else if (text.substr(0, kAuto.size() + 1) == "auto:") {
    parsed.mode = ZoneMode::kAutomatic;
    parsed.zone = text.substr(kAuto.size() + 1);
    if (!ZoneOrError(option, parsed.zone, error)) return false;
  } else if (text == "none") {
    parsed.mode = ZoneMode::kNone;
  } else if (text == "local") {
    parsed.mode = ZoneMode::kComputer;
  } else if (text == kFile) {
    parsed.mode = ZoneMode::kFromFile;
  } else if (text.substr(0, kFile.size() + 1) == "file:") {
    parsed.mode = ZoneMode::kFromFile;
    parsed.zone = text.substr(kFile.size() + 1);
    if (!ZoneOrError(option, parsed.zone, error)) return false;
  } else {
    parsed.mode = ZoneMode::kNamed;
    parsed.zone = text;
    // An empty value lands here and gets the list of accepted forms instead of a tz-database
    // message.
    if (text.empty()) {
      error =
          std::string(option) + ": expected auto[:FALLBACK], ZONE, local, file[:FALLBACK] or none";
      return false;
    }
    if (!ZoneOrError(option, parsed.zone, error)) return false;
  }
  choice = parsed;
  return true;
}

// Reads digits by hand into hundredths: up to four whole digits, and one or two digits after the
// point, with no sign. Example: "12.5" gives 1200 + 5*10 = 1250, and "12.05" gives 1200 + 0*10 +
// 5*1 = 1205; "12." and ".5" fail. With four whole digits the largest value is 999999, well inside
// int32.
bool ParsePercent(std::string_view option, std::string_view text, int32_t minHundredths,
                  int32_t maxHundredths, int32_t& hundredths, std::string& error) {
  const auto fail = [&] {
    char range[64];
    // %g prints the bounds without trailing zeros, e.g. "0..100" for 0 and 10000 hundredths.
    std::snprintf(range, sizeof range, "%g..%g", minHundredths / 100.0, maxHundredths / 100.0);
    error = std::string(option) + ": expected a percentage in " + range + ", got '" +
            std::string(text) + "'";
    return false;
  };
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || whole.size() > 4 || fraction.size() > 2 ||
      (point != std::string_view::npos && fraction.empty()))
    return fail();
  int32_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return fail();
    value = value * 10 + (c - '0');
  }
  value *= 100;
  // The first fraction digit counts tenths of a percent, which is 10 hundredths; the second counts
  // single hundredths.
  int32_t scale = 10;
  for (char c : fraction) {
    if (c < '0' || c > '9') return fail();
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value < minHundredths || value > maxHundredths) return fail();
  hundredths = value;
  return true;
}

// Returns true whenever args[i] is this option, even when its value is missing, so the caller must
// check `error` before using `value`. A false return leaves i, value and error untouched. In the
// separate form, i is moved onto the value, so the caller's loop increment then reaches the next
// argument. "--frame=" gives an empty value without an error.
bool MatchOption(const std::vector<std::string>& args, size_t& i, std::string_view name,
                 std::string& value, std::string& error) {
  const std::string_view arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) {
      error = std::string(name) + ": missing value";
      return true;
    }
    value = args[++i];
    return true;
  }
  // The '=' must directly follow the name, so "--framex=1" does not count as "--frame".
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

// Only the first "--" splits; a later "--" stays as a file name. Without any "--", every argument
// goes to options.
SplitArguments SplitAtDoubleDash(const std::vector<std::string>& args) {
  SplitArguments split;
  const auto dash = std::find(args.begin(), args.end(), "--");
  split.options.assign(args.begin(), dash);
  if (dash != args.end()) split.files.assign(dash + 1, args.end());
  return split;
}

namespace {

// "quarvix-cli stamp", or "quarvix-cli" for the program itself (an empty command).
std::string ProgramName(std::string_view command) {
  std::string name = "quarvix-cli";
  if (!command.empty()) name.append(" ").append(command);
  return name;
}

}  // namespace

// Prints the same error line as SetupError, then adds the hint to run --help.
int UsageError(std::string_view command, std::string_view error) {
  SetupError(command, error);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", ProgramName(command).c_str());
  return kExitUsage;
}

int SetupError(std::string_view command, std::string_view error) {
  // %.*s prints exactly error.size() bytes, as a string_view need not end in a NUL.
  std::fprintf(stderr, "%s: %.*s\n", ProgramName(command).c_str(), static_cast<int>(error.size()),
               error.data());
  return kExitUsage;
}

// fwrite uses the usage text's exact length. ExitAfterOutput then turns a failed write into
// kExitFailure.
bool CommonOption(std::string_view command, std::string_view arg, std::string_view usage,
                  int& exitCode) {
  if (arg == "--help" || arg == "-h") {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    exitCode = ExitAfterOutput(command);
    return true;
  }
  if (arg == "--version") {
    exitCode = PrintVersion(command);
    return true;
  }
  return false;
}

int PrintVersion(std::string_view command) {
  const LibraryVersions v = RuntimeLibraryVersions();
  std::printf("quarvix-cli %s\nFFmpeg %s\nPango %s\nCairo %s\nICU %s\n", v.quarvix.c_str(),
              v.ffmpeg.c_str(), v.pango.c_str(), v.cairo.c_str(), v.icu.c_str());
  return ExitAfterOutput(command);
}

int ExitAfterOutput(std::string_view command) {
  // fflush pushes out buffered text, and ferror also catches a write that failed earlier, e.g.
  // part way through a listing.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
  std::fprintf(stderr, "%s: cannot write the output: %s\n", ProgramName(command).c_str(),
               std::strerror(errno));
  return kExitFailure;
}

std::string FormatDateTime(const TimeCode& time) {
  char text[64];
  // Fields are zero-padded; a value wider than its field widens the text instead of being cut.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace quarvix::cli
