#include "support/stand_in.h"

#include <fstream>

namespace quarvix::test {

StandIn::StandIn(const std::string& path) {
  // The library stays open for the object's lifetime, which keeps its counters alive.
  library_.Open(path);
}

int StandIn::Counter(const char* name) const {
  auto* counter = library_.Function<int(const char*)>("StandInCounter");
  // The symbol is looked up on each call. A missing symbol gives -1.
  return counter ? counter(name) : -1;
}

int CounterInFile(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string key;
  int value = 0;
  // Reads whitespace-separated name/value pairs and returns the first match. Reading stops at the
  // first pair that fails to parse.
  while (in >> key >> value)
    if (key == name) return value;
  return -1;
}

}  // namespace quarvix::test
