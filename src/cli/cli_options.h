// Argument helpers shared by the quarvix-cli commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mp4/time_code.h"
#include "settings/extension_block.h"

namespace quarvix::cli {

// A whole decimal integer within [min, max]. On failure `error` names the option and the range.
bool ParseIntInRange(std::string_view option, std::string_view text, int min, int max, int& value,
                     std::string& error);

// "Y,M,D,h,m,s": six integers within the ranges the settings allow (years -99..99, months
// -11..11, days -16..16, hours -23..23, minutes and seconds -59..59).
bool ParseAdjust(std::string_view option, std::string_view text, TimeOffset& offset,
                 std::string& error);

// "auto", "auto:ZONE", "none", "local", "file", "file:ZONE" or a zone of the tz database
// ("Europe/Berlin"). An
// unknown zone is refused, with the zones whose last part matches as a suggestion.
bool ParseZone(std::string_view option, std::string_view text, ZoneChoice& choice,
               std::string& error);

// The help line of --tz, the same for every command that takes it.
extern const char* const kZoneOptionHelp;

// A percentage with at most two decimals within [min, max] percent, in hundredths of a percent.
bool ParsePercent(std::string_view option, std::string_view text, int32_t minHundredths,
                  int32_t maxHundredths, int32_t& hundredths, std::string& error);

// True when args[i] is the option `name`, given as "--name VALUE" or "--name=VALUE"; `value`
// receives the value and i moves onto the last argument used. A missing value sets `error`.
bool MatchOption(const std::vector<std::string>& args, size_t& i, std::string_view name,
                 std::string& value, std::string& error);

// A command's arguments split at the first "--": what comes after it are file names, even those
// that start with '-'.
struct SplitArguments {
  std::vector<std::string> options;
  std::vector<std::string> files;
};
SplitArguments SplitAtDoubleDash(const std::vector<std::string>& args);

// Prints "quarvix-cli <command>: <error>" and the line "Try 'quarvix-cli <command> --help' ..."
// to stderr; gives the usage exit code. The error names the option and what it accepts.
int UsageError(std::string_view command, std::string_view error);

// Prints "quarvix-cli <command>: <error>" to stderr for what stops a command before it starts
// but is no mistake in the arguments (a project that cannot be read); gives the usage exit code.
int SetupError(std::string_view command, std::string_view error);

// The options every command takes: --help (and -h) prints `usage` on stdout, --version the
// versions of Quarvix and of the libraries in use. True when `arg` was one of them, with the
// exit code in `exitCode`.
bool CommonOption(std::string_view command, std::string_view arg, std::string_view usage,
                  int& exitCode);

// "quarvix-cli <version>" and the FFmpeg, Pango, Cairo and ICU versions in use, on stdout.
int PrintVersion(std::string_view command);

// Flushes stdout: kExitOk, or kExitFailure with "quarvix-cli <command>: cannot write the
// output: <reason>" on stderr when the output could not be written (a closed pipe, a full disk).
int ExitAfterOutput(std::string_view command);

// "YYYY-MM-DD HH:MM:SS"
std::string FormatDateTime(const TimeCode& time);

}  // namespace quarvix::cli
