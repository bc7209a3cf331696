#include <cstdio>

#include "cli/commands.h"

namespace quarvix::cli {

int RunInfo(const std::vector<std::string>&) {
  std::fputs("quarvix-cli info: not available in this build\n", stderr);
  return kExitFailure;
}

}  // namespace quarvix::cli
