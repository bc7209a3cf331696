// File-system services the engine needs: file times, a rename that never replaces a file, and
// the comparison that decides whether two paths name the same file.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace quarvix {

// Sets the modification time (access time left alone). False with errno's text in `error`.
bool SetModificationTime(const std::filesystem::path& path, std::time_t time, std::string* error);
// Renames `from` to `to` unless `to` exists; false (and nothing changed) otherwise.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether the two paths name the same file: compared as canonical paths (symlinks and "./"
// resolved, also for a file that does not exist yet), without regard to ASCII case.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b);
// The text SamePath compares: the canonical path with ASCII letters in upper case.
std::string PathKey(const std::filesystem::path& path);

}  // namespace quarvix
