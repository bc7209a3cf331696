/*
 * Implements the backends command. It runs the hardware probes and prints one description per back
 * end, prefixed by the back end's key in brackets. The command takes no arguments other than the
 * common options. When output is done, ExitAfterOutput gives the exit code.
 */
#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "session/hardware_probes.h"

namespace quarvix::cli {
namespace {

constexpr const char* kUsage =
    "Usage: quarvix-cli backends\n"
    "\n"
    "Lists the back ends of this build in the order they are preferred, one line each: what\n"
    "its probe found on this machine (the device, the driver or runtime version and the\n"
    "library it loaded) or why it is not available, and what it takes. A file the chosen\n"
    "back end cannot take, and every file on a machine without it, is stamped in software.\n"
    "--accel of stamp takes the names in brackets.\n"
    "\n"
    "  --version      the versions of quarvix-cli and its libraries\n";

}  // namespace

int RunBackends(const std::vector<std::string>& args) {
  // Every argument returns from this loop: either as a common option such as --version, or as a
  // usage error. So an argument is never followed by the listing.
  for (const std::string& arg : args) {
    if (int exitCode = 0; CommonOption("backends", arg, kUsage, exitCode)) return exitCode;
    return UsageError("backends", "unknown argument '" + arg + "'");
  }
  const BackEndProbes probes = StartHardwareProbes();
  const std::vector<std::string> lines = DescribeBackEnds(probes);
  // Descriptions are paired with the probe table by index. Printing stops at whichever list is
  // shorter.
  for (size_t i = 0; i < lines.size() && i < probes.table.size(); ++i)
    std::printf("[%s] %s\n", probes.table[i].key, lines[i].c_str());
  return ExitAfterOutput("backends");
}

}  // namespace quarvix::cli
