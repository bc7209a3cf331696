// Where each stamped file goes, and what happens to it after the job: its file times and the
// name it finally gets (the input's name or the rename pattern's, never replacing a file and
// never taking the name of an input of the batch).
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace quarvix {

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

// Why the pattern cannot give a plain file name in the output folder (a separator, "." or
// "..", nothing at all); empty when it can.
std::string RenamePatternProblem(std::string_view pattern);

// Whether a path is taken by the batch (one of its inputs), beside the files that exist.
using ReservedName = std::function<bool(const std::filesystem::path&)>;

// Results of FinishOutput besides 0.
inline constexpr int kRunFileOutputFailed = 4;  // the output could not be named (it is removed)
inline constexpr int kRunFileRenameFailed = 6;  // it kept its plain name instead of the pattern's

// After a successful job: sets the output's modification time as the settings ask (on the open
// file) and gives it its final name in job.outputPath. 0, or one of the results above; `log`
// receives the lines that go straight to the log.
int FinishOutput(StampJob& job, const ReservedName& reserved,
                 const std::function<void(const std::string&)>& log);

}  // namespace quarvix
