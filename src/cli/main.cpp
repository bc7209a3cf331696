// quarvix-cli: headless inspection and batch stamping.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "media/media_log.h"
#include "platform/memory_tuning.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(
      "Usage: quarvix-cli <command> [options]\n"
      "\n"
      "Commands:\n"
      "  info FILE                       what the file check finds in an MP4/MOV file\n"
      "  timecodes FILE                  the recorded date and time of every frame\n"
      "  stamp -o DIR FILE...            burn the date and time into each file\n"
      "  preview FILE --frame N -o PNG   one frame with both stamps drawn\n"
      "  formats [--language N]          the date and time formats, with samples\n"
      "  backends                        the back ends, what each found on this machine and\n"
      "                                  what it takes\n"
      "\n"
      "Run 'quarvix-cli <command> --help' for the options of a command, and\n"
      "'quarvix-cli --version' for the versions of quarvix-cli and its libraries.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarvix::cli;
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  // A closed pipe and a file-size limit come back as write errors (EPIPE, EFBIG) with their
  // message, instead of ending the program without a word.
  quarvix::KeepLargeBlocksOutOfTheHeap();
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // FFmpeg's own warnings, prefixed and rate-limited; a batch takes them into its log.
  quarvix::RouteMediaLibraryLog(
      [](const quarvix::LogEntry& entry) { std::fprintf(stderr, "%s\n", entry.line.c_str()); });
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage(stdout);
    return ExitAfterOutput("");
  }
  if (command == "--version") return PrintVersion("");
  if (command == "info") return RunInfo(args);
  if (command == "timecodes") return RunTimecodes(args);
  if (command == "stamp") return RunStamp(args);
  if (command == "preview") return RunPreview(args);
  if (command == "formats") return RunFormats(args);
  if (command == "backends") return RunBackends(args);
  return UsageError("", "unknown command '" + command + "'");
}
