#include "support/scoped_environment.h"

#include <cstdlib>

namespace quarvix::test {

ScopedEnvironment::~ScopedEnvironment() {
  // Restores in reverse order of the Set calls, so a variable set twice ends with the value it had
  // before the first call.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

void ScopedEnvironment::Set(const std::string& name, const std::optional<std::string>& value) {
  const char* previous = std::getenv(name.c_str());
  // The value before this call is kept. A variable that was unset gets unset again on restore.
  saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

}  // namespace quarvix::test
