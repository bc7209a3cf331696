// The NVIDIA loaders' and the probe's driver messages ("LoadLibrary ... failed!"). They go to the
// caller's Log as debug lines: what a developer needs to tell which library or entry point was
// missing, beside the line that tells the user in words.
#pragma once

#include <string>

namespace quarvix {

inline std::string LoadLibraryFailedMessage(const std::string& file) {
  return "LoadLibrary \"" + file + "\" failed!\n";
}

inline std::string MissingFunctionMessage(const char* name, const std::string& file) {
  return "Failed to find required function \"" + std::string(name) + "\" in " + file + "\n";
}

}  // namespace quarvix
