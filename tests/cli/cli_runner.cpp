#include "cli/cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace quarvix::test {
namespace {

std::filesystem::path OutPath(const std::filesystem::path& dir) {
  return dir / "stdout.txt";
}
std::filesystem::path ErrPath(const std::filesystem::path& dir) {
  return dir / "stderr.txt";
}

}  // namespace

pid_t SpawnCli(std::vector<std::string> args, const std::filesystem::path& dir) {
  args.insert(args.begin(), QUARVIX_CLI);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto out = OutPath(dir);
  const auto err = ErrPath(dir);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

CliResult WaitCli(pid_t pid, const std::filesystem::path& dir) {
  CliResult run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  run.out = ReadAll(OutPath(dir));
  run.err = ReadAll(ErrPath(dir));
  return run;
}

std::string CliOutputSoFar(const std::filesystem::path& dir) {
  return ReadAll(OutPath(dir));
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quarvix::test
