/*
 * Runs a program as a child process with fork and execve, sending its stdout and stderr to
 * stdout.txt and stderr.txt in a caller's folder. SpawnCli empties both files first, then applies
 * the requested surroundings in the child. WaitCli must get the same folder: it reaps the child
 * and reads both files back.
 */
#include "cli/cli_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// The child gets the test's own environment.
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

pid_t SpawnCli(std::vector<std::string> args, const std::filesystem::path& dir,
               const SpawnOptions& options) {
  // execve does not search PATH, so argv[0] must be a path.
  args.insert(args.begin(), options.program.empty() ? QUARVIX_CLI : options.program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto out = OutPath(dir);
  const auto err = ErrPath(dir);
  // Emptied before the program starts, so that what a previous run printed never reads as this
  // run's output while the child is still opening the files.
  std::ofstream(out, std::ios::trunc);
  std::ofstream(err, std::ios::trunc);
  int pipeFds[2] = {-1, -1};
  // A pipe failure returns -1, which WaitCli treats as no child: exitCode stays -1.
  if (options.closedStdout && pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int outFd = options.closedStdout
                          ? pipeFds[1]
                          : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // O_CLOEXEC closes these originals at exec; the dup2 copies on 1 and 2 stay open.
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Exit 127 marks a failed setup in the child.
    if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(127);
    if (options.closedStdout) close(pipeFds[0]);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(127);
    if (options.fileSizeLimit > 0) {
      struct rlimit limit {};
      // Read first so only the soft limit changes and the hard limit stays as it was.
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  if (options.closedStdout) {
    // With both ends closed here and the read end closed in the child, no reader remains, so the
    // child's writes to stdout hit a broken pipe.
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  return pid;
}

CliResult WaitCli(pid_t pid, const std::filesystem::path& dir) {
  CliResult run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    // A child ended by a signal leaves exitCode at -1 and sets killedBy.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.killedBy = WTERMSIG(status);
  }
  run.out = ReadAll(OutPath(dir));
  run.err = ReadAll(ErrPath(dir));
  return run;
}

std::string CliErrorsSoFar(const std::filesystem::path& dir) {
  return ReadAll(ErrPath(dir));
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
  // getline drops each newline; a last line without one is still kept, and empty text gives no
  // lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quarvix::test
