#include <cstdio>

#include "cli/commands.h"

namespace quarvix::cli {

int RunTimecodes(const std::vector<std::string>&) {
  std::fputs("quarvix-cli timecodes: not available in this build\n", stderr);
  return kExitFailure;
}

}  // namespace quarvix::cli
