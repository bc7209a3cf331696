// The settings options of `stamp` and `preview`: the stamp's look, which both take (a project,
// language, formats, positions), and the options only a batch uses (size, bit rate, naming).
// Each sets what the window's controls set, checked against the same ranges.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "stamp/format_tables.h"

namespace quarvix::cli {

// What the options build up, in the order they are given: a project replaces whatever came
// before it, and the options after it change what it set.
struct StampSetup {
  AppSettings settings;
  FormatTables formats = FormatTables::Defaults();
  // stamp's -o; a project that names a folder sets it where --project stands.
  std::string outputFolder;
  // --date-custom and --time-custom, applied once the language is known.
  std::optional<std::string> dateCustom;
  std::optional<std::string> timeCustom;
  // Whether --date-format or --time-format was given (after the last project).
  bool dateFormatGiven = false;
  bool timeFormatGiven = false;
  // Whether --margin or --height was given (after the last project): some stamp must be anchored.
  bool placementGiven = false;
  // Each file's bit rate follows its source's, until --bitrate or a project names one.
  bool bitrateFollowsSource = true;
  // --accel: "software", "nvidia" or "quicksync"; empty: the back end this machine offers
  // (see ChooseAccel).
  std::string accel;
};

// The settings a fresh window starts with, except for what fits each clip: the source's size,
// the date stamp anchored top left and the time stamp bottom left (3 % margins, 5 % high), the
// source's bit rate, and the automatic time zone. A project replaces all of it with its own
// values (a project without a zone or anchors means none).
StampSetup DefaultStampSetup();

// Help for the look options and for the batch-only options.
std::string LookOptionsHelp();
extern const char* const kBatchOptionsHelp;

// When args[i] is one of the look options: applies it (moving i past its value) and gives
// true; `error` is set for a bad value. False for any other argument. --project is not one of
// them: a project that cannot be read is no usage error (see LoadProject).
bool ParseLookOption(const std::vector<std::string>& args, size_t& i, StampSetup& setup,
                     std::string& error);

// The same for the options only `stamp` takes.
bool ParseBatchOption(const std::vector<std::string>& args, size_t& i, StampSetup& setup,
                      std::string& error);

// --project FILE: the project's settings, custom formats and output folder replace the
// setup's. False, with the reason in `error` and the setup unchanged, when it cannot be read.
bool LoadProject(const std::string& path, StampSetup& setup, std::string& error);

// After the last option: puts the custom formats into entry 0 of the final language's group
// (and selects them where no format was given), and checks what depends on several options.
bool FinishStampSetup(StampSetup& setup, std::string& error);

}  // namespace quarvix::cli
