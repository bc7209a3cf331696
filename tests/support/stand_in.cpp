#include "support/stand_in.h"

namespace quarvix::test {

StandIn::StandIn(const std::string& path) {
  library_.Open(path);
}

int StandIn::Counter(const char* name) const {
  auto* counter = library_.Function<int(const char*)>("StandInCounter");
  return counter ? counter(name) : -1;
}

}  // namespace quarvix::test
