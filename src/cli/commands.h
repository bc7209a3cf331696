// The subcommands of quarvix-cli. Each gets the arguments after its own name and returns the
// process exit code: 0 success, 1 failure, 2 usage error.
#pragma once

#include <string>
#include <vector>

namespace quarvix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int RunInfo(const std::vector<std::string>& args);
int RunTimecodes(const std::vector<std::string>& args);
int RunStamp(const std::vector<std::string>& args);
int RunPreview(const std::vector<std::string>& args);
int RunFormats(const std::vector<std::string>& args);
int RunBackends(const std::vector<std::string>& args);

}  // namespace quarvix::cli
