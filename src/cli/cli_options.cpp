#include "cli/cli_options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "engine/library_versions.h"

namespace quarvix::cli {

bool ParseIntInRange(std::string_view option, std::string_view text, int min, int max, int& value,
                     std::string& error) {
  int parsed = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') ++begin;
  const auto [stop, ec] = std::from_chars(begin, end, parsed);
  if (text.empty() || ec != std::errc() || stop != end || parsed < min || parsed > max) {
    error = std::string(option) + ": expected an integer in " + std::to_string(min) + ".." +
            std::to_string(max) + ", got '" + std::string(text) + "'";
    return false;
  }
  value = parsed;
  return true;
}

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
  TimeOffset parsed;
  std::string_view rest = text;
  for (size_t i = 0; i < kFields.size(); ++i) {
    const size_t comma = rest.find(',');
    const bool last = i + 1 == kFields.size();
    if (last != (comma == std::string_view::npos)) {
      error = std::string(option) + ": expected six values Y,M,D,h,m,s, got '" + std::string(text) +
              "'";
      return false;
    }
    const std::string_view item = rest.substr(0, comma);
    int value = 0;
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
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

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

int UsageError(std::string_view command, std::string_view error) {
  SetupError(command, error);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", ProgramName(command).c_str());
  return kExitUsage;
}

int SetupError(std::string_view command, std::string_view error) {
  std::fprintf(stderr, "%s: %.*s\n", ProgramName(command).c_str(), static_cast<int>(error.size()),
               error.data());
  return kExitUsage;
}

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
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
  std::fprintf(stderr, "%s: cannot write the output: %s\n", ProgramName(command).c_str(),
               std::strerror(errno));
  return kExitFailure;
}

std::string FormatDateTime(const TimeCode& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace quarvix::cli
