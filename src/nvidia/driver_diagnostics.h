// Where the NVIDIA loaders and the probe send their driver messages ("LoadLibrary ... failed!").
// They never go to the standard streams: the command-line tool's output is its own, so the
// messages reach the caller's log, or nowhere when the caller passes none.
#pragma once

#include <functional>
#include <string>

namespace quarvix {

using DriverDiagnostics = std::function<void(const std::string&)>;

inline std::string LoadLibraryFailedMessage(const std::string& file) {
  return "LoadLibrary \"" + file + "\" failed!\n";
}

inline std::string MissingFunctionMessage(const char* name, const std::string& file) {
  return "Failed to find required function \"" + std::string(name) + "\" in " + file + "\n";
}

}  // namespace quarvix
