/*
 * Gathers the version strings of the program, FFmpeg, Pango, Cairo and ICU as the loaded libraries
 * report them.
 */
#include "engine/library_versions.h"

#include <cairo.h>
#include <pango/pango.h>
#include <unicode/uversion.h>

extern "C" {
#include <libavutil/avutil.h>
}

namespace quarvix {

LibraryVersions RuntimeLibraryVersions() {
  LibraryVersions versions;
  versions.quarvix = QUARVIX_VERSION;
  versions.ffmpeg = av_version_info();
  versions.pango = pango_version_string();
  versions.cairo = cairo_version_string();
  // ICU reports its version as numbers, so they are written as text into a buffer of ICU's maximum
  // length.
  UVersionInfo icu{};
  u_getVersion(icu);
  char text[U_MAX_VERSION_STRING_LENGTH] = {};
  u_versionToString(icu, text);
  versions.icu = text;
  return versions;
}

}  // namespace quarvix
