// Replacing a user's own file (a project, the configuration) so that a failure at any point
// leaves the previous file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quarvix {

// Writes `bytes` to a new file created exclusively beside `path`, flushes it to disk and renames
// it over `path`. When `path` is a symbolic link of the current user, the file it names is
// replaced and the link stays. An existing file keeps its permission bits; a new one gets 0644
// (less the umask). False with the reason (errno's text) in `error` when nothing was replaced;
// the temporary file is then removed.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error);

}  // namespace quarvix
