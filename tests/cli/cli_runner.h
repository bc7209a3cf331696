// Runs the built quarvix-cli as a separate process and collects what it printed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarvix::test {

struct CliResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Starts quarvix-cli with `args`; stdout and stderr go to files in `dir`.
pid_t SpawnCli(std::vector<std::string> args, const std::filesystem::path& dir);
// Waits for a program started by SpawnCli and collects its output.
CliResult WaitCli(pid_t pid, const std::filesystem::path& dir);
inline CliResult RunCli(std::vector<std::string> args, const std::filesystem::path& dir) {
  return WaitCli(SpawnCli(std::move(args), dir), dir);
}
// What the program has written to stdout so far.
std::string CliOutputSoFar(const std::filesystem::path& dir);

std::string ReadAll(const std::filesystem::path& path);
std::vector<std::string> Lines(const std::string& text);

}  // namespace quarvix::test
