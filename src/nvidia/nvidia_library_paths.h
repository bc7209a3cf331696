// Which files the NVIDIA back end loads. The driver's own names by default; tests point them
// at stand-ins.
#pragma once

#include <string>

namespace quarvix {

struct NvidiaLibraryPaths {
  std::string cuda = "libcuda.so.1";
  std::string nvdec = "libnvcuvid.so.1";
  std::string nvenc = "libnvidia-encode.so.1";
};

}  // namespace quarvix
