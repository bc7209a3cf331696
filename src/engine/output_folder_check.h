// What is wrong with the output folder a batch is to write into, checked before any work.
#pragma once

#include <filesystem>
#include <string>

namespace quarvix {

// The message that refuses `folder` (the Stamp command shows it with the caption "Error"), or
// empty when it names an existing folder: none given, nothing of that name, or something that is
// not a folder (a file, a device such as /dev/null), or a folder this user cannot write into.
std::string OutputFolderProblem(const std::filesystem::path& folder);

}  // namespace quarvix
