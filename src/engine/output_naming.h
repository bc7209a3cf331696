// Where each stamped file goes, and what happens to it after the job: its file times and the
// name it finally gets (the input's name or the rename pattern's, never replacing a file and
// never taking the name of an input of the batch).
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace quarvix {

struct JobDescription;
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

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string CutToWholeCharacters(const std::string& text, size_t bytes);

// Why the pattern cannot give a plain file name in the output folder (a separator, "." or
// "..", nothing at all); empty when it can.
std::string RenamePatternProblem(std::string_view pattern);

// Whether a path is taken by the batch (one of its inputs), beside the files that exist.
using ReservedName = std::function<bool(const std::filesystem::path&)>;

// Before any work: one line for each input whose output is to get a shortened name, because its
// name (or, where that name is taken, the name with its -N) would be longer than the output
// folder's file system takes. Outputs are named so whatever the lines say; they only tell early.
std::vector<std::string> ShortenedNameNotes(const std::vector<std::filesystem::path>& inputs,
                                            const std::filesystem::path& outputFolder,
                                            const JobDescription& description,
                                            const ReservedName& reserved);

// Results of FinishOutput besides 0.
// The output could not be named: it is kept under its temporary name when it still exists.
inline constexpr int kRunFileOutputFailed = 4;
inline constexpr int kRunFileRenameFailed = 6;  // it kept its plain name instead of the pattern's

// After a successful job: sets the output's modification time as the settings ask (on the open
// file) and gives it its final name in job.outputPath: the input's (or the pattern's), with -N
// when taken, shortened at its end (the pattern's at the input's name first) when the name would
// be too long, never a temporary output's name. 0, or one of the results above; `log` receives
// a file time that could not be set as a warning and each naming failure as an error, and
// `failure` (optional) the line that says why the result is not 0.
int FinishOutput(StampJob& job, const ReservedName& reserved, const Log& log,
                 std::string* failure = nullptr);

}  // namespace quarvix
