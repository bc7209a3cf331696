/*
 * Implements the formats command. It prints each language's date formats, followed by the time
 * formats, together with the text the stamp would show for one fixed sample frame. Settings are
 * reset, given the language, and turned into a job description. Then each format index is set on
 * the first stamp (date) or the second stamp (time), and the real formatting functions render the
 * sample. The fixed formats come first and the custom one last.
 */
#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "stamp/stamp_text.h"

namespace quarvix::cli {
namespace {

constexpr const char* kUsage =
    "Usage: quarvix-cli formats [--language N]\n"
    "\n"
    "Lists the date formats of every stamp language (or of language N) and the time\n"
    "formats, each with the text the stamp shows for a sample frame, so that --language,\n"
    "--date-format, --time-format, --date-custom and --time-custom of stamp and preview can\n"
    "be chosen.\n"
    "\n"
    "  --language N   only the date formats of language N, 0..28\n"
    "  --version      the versions of quarvix-cli and its libraries\n";

// Frame 45 of a 25 fps file, recorded (after the adjustment) on Friday 2020-12-25 at 21:50:38.
constexpr TimeCode kSample{.year = 2020,
                           .month = 12,
                           .day = 25,
                           .hour = 21,
                           .minute = 50,
                           .second = 38,
                           .frameNumber = 45};
// These three values describe the sample clip that the elapsed-time formats are computed from.
constexpr uint32_t kSampleTimescale = 25;
constexpr uint32_t kSampleFrameDuration = 1;
// This is the width the format column is padded to.
constexpr int kFormatColumn = 24;

// "  N  FORMAT  SAMPLE", the sample's further lines (a custom format's \n) under its first.
void PrintEntry(int index, const std::string& format, const std::string& sample) {
  std::string text = sample;
  for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at))
    text.replace(at, 1, "\n" + std::string(6 + kFormatColumn + 2, ' '));
  std::printf("  %2d  %-*s  %s\n", index, kFormatColumn, format.c_str(), text.c_str());
}

void PrintDateFormats(int language, const FormatTables& tables) {
  std::printf("Date formats of language %d, %s (--language %d --date-format N):\n", language,
              kLanguageNames[language], language);
  AppSettings settings;
  ResetSettings(settings);
  settings.language = language;
  JobDescription description = JobDescriptionFrom(settings);
  // Languages beyond the last date-format group use the last group.
  const auto& group = tables.date[std::min(language, kDateFormatGroups - 1)];
  const int count = DateFormatCount(language);
  for (int n = 1; n <= count; ++n) {
    // The custom entry 0 comes last, after the fixed ones.
    const int k = n % count;
    description.stamps[0].style.formatIndex = k;
    PrintEntry(k, group[k], FormatDateText(kSample, description, tables));
  }
}

void PrintTimeFormats(int language, const FormatTables& tables) {
  std::printf(
      "Time formats (--time-format N); the custom one is written in language %d, %s,\n"
      "the others always in English:\n",
      language, kLanguageNames[language]);
  AppSettings settings;
  ResetSettings(settings);
  settings.language = language;
  JobDescription description = JobDescriptionFrom(settings);
  const uint64_t elapsed =
      ElapsedMilliseconds(kSampleFrameDuration, kSample.frameNumber, kSampleTimescale);
  for (int n = 1; n <= kTimeFormats; ++n) {
    const int k = n % kTimeFormats;
    description.stamps[1].style.formatIndex = k;
    std::string format = tables.time[k];
    // Formats 9, 10 and 13 have a frame number added to their shown name, and formats 11 and 12
    // have milliseconds added. The footnote printed below explains both.
    if (k == 9 || k == 10 || k == 13) format += ":<frame>";
    if (k == 11 || k == 12) format += ".<milliseconds>";
    PrintEntry(k, format, FormatTimeText(kSample, elapsed, description, tables));
  }
  std::printf("      0 is the custom format: --time-custom FORMAT replaces it.\n");
  std::printf(
      "  <frame> (9, 10, 13) is the frame's number counted from the first frame of the file,\n"
      "  two digits at least; it does not start again each second. <milliseconds> (11, 12)\n"
      "  is the time since the first frame of the file, three digits at least.\n");
}

}  // namespace

int RunFormats(const std::vector<std::string>& args) {
  // A value of -1 means no --language was given, so every language is listed.
  int language = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value, error;
    if (int exitCode = 0; CommonOption("formats", arg, kUsage, exitCode)) return exitCode;
    if (MatchOption(args, i, "--language", value, error)) {
      if (error.empty())
        ParseIntInRange("--language", value, 0, kLanguageCount - 1, language, error);
      if (!error.empty()) return UsageError("formats", error);
    } else {
      return UsageError("formats", "unknown argument '" + arg + "'");
    }
  }
  const FormatTables tables = FormatTables::Defaults();
  std::printf(
      "Samples for frame 45 of a 25 fps file, recorded on Friday 2020-12-25 at 21:50:38\n"
      "(after the time adjustment). Custom formats use strftime's conversions; %%#d, %%#H, ...\n"
      "drop the leading zero, %%#x is the language's long date, \\n starts a new line.\n\n");
  for (int n = 0; n < kLanguageCount; ++n) {
    if (language >= 0 && n != language) continue;
    PrintDateFormats(n, tables);
    std::printf("      0 is the custom format: --date-custom FORMAT replaces it.\n\n");
  }
  // Without --language, the time formats are shown for language 3.
  PrintTimeFormats(language >= 0 ? language : 3, tables);
  return ExitAfterOutput("formats");
}

}  // namespace quarvix::cli
