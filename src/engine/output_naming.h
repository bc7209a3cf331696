// Where each stamped file goes, and what happens to it after a successful job: its file times
// and its name from the rename pattern.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace quarvix {

struct AppSettings;
struct StampJob;

inline constexpr const char* kTemporaryOutputStem = "tmpZeloout";

// The output path for an input: the input's name with ".mp4" in the output folder, or the
// temporary name while the output is to be renamed.
std::filesystem::path OutputPathFor(const std::filesystem::path& input,
                                    const std::filesystem::path& outputFolder, bool renameOutput);

// The rename pattern expanded: "@N" the input's name without extension, "@F"/"@f" the first
// frame's date (%y%m%d) and time (%H%M%S), "@L"/"@l" the last frame's.
std::string ExpandRenamePattern(std::string_view pattern, const std::filesystem::path& input,
                                const std::tm& first, const std::tm& last);

// Sets the output's file times and renames it as the settings ask. 0, or 4 when the output
// cannot be reopened. `log` receives the lines that go straight to the log.
int ApplyFileAttributes(StampJob& job, const std::function<void(const std::string&)>& log);

}  // namespace quarvix
