// Reads back a tag of an MP4 that is whole: a regular file (not a link) whose top-level boxes
// fill it exactly, one of them the movie box, which libavformat reads, with a video track, and
// every sample of whose tracks lies inside the file.
// A file cut short, a half-written one or anything else under an output's name gives nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarvix {

std::optional<std::string> FinishedOutputTag(const std::filesystem::path& path,
                                             const std::string& key);

}  // namespace quarvix
