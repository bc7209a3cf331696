// The versions of the libraries Quarvix runs on, as loaded at run time: what the about box and
// `quarvix-cli --version` show.
#pragma once

#include <string>

namespace quarvix {

struct LibraryVersions {
  std::string quarvix;
  std::string ffmpeg;
  std::string pango;
  std::string cairo;
  std::string icu;
};

LibraryVersions RuntimeLibraryVersions();

}  // namespace quarvix
