#include <cstdio>

#include "cli/commands.h"

namespace quarvix::cli {

int RunPreview(const std::vector<std::string>&) {
  std::fputs("quarvix-cli preview: not available in this build\n", stderr);
  return kExitFailure;
}

}  // namespace quarvix::cli
