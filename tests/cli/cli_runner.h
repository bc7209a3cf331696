// Runs the built quarvix-cli as a separate process and collects what it printed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarvix::test {

struct CliResult {
  int exitCode = -1;  // -1 when it did not exit normally
  int killedBy = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// How the program's surroundings differ from a plain run.
struct SpawnOptions {
  // stdout is a pipe whose reader has gone (as with `| head` after head ended).
  bool closedStdout = false;
  // A file-size limit in bytes (0: none), as `ulimit -f` sets it.
  long fileSizeLimit = 0;
  // Where it runs (empty: here).
  std::filesystem::path workingDirectory;
  // Another program to run instead of quarvix-cli.
  std::string program;
};

// Starts quarvix-cli (or options.program) with `args`; stdout and stderr go to files in `dir`.
pid_t SpawnCli(std::vector<std::string> args, const std::filesystem::path& dir,
               const SpawnOptions& options = {});
// Waits for a program started by SpawnCli and collects its output.
CliResult WaitCli(pid_t pid, const std::filesystem::path& dir);
inline CliResult RunCli(std::vector<std::string> args, const std::filesystem::path& dir,
                        const SpawnOptions& options = {}) {
  return WaitCli(SpawnCli(std::move(args), dir, options), dir);
}
// What the program has written to stderr (its log) so far.
std::string CliErrorsSoFar(const std::filesystem::path& dir);

std::string ReadAll(const std::filesystem::path& path);
std::vector<std::string> Lines(const std::string& text);

}  // namespace quarvix::test
