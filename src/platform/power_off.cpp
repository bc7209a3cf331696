#include "platform/power_off.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quarvix {

bool SystemPowerOff::Request() {
  // A fixed argument list through posix_spawnp: no shell, nothing from outside reaches it.
  char arg0[] = "systemctl";
  char arg1[] = "poweroff";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quarvix
