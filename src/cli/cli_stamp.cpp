#include <cstdio>

#include "cli/commands.h"

namespace quarvix::cli {

int RunStamp(const std::vector<std::string>&) {
  std::fputs("quarvix-cli stamp: not available in this build\n", stderr);
  return kExitFailure;
}

}  // namespace quarvix::cli
