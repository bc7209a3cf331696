#include "engine/output_naming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "platform/file_ops.h"
#include "platform/temporary_output.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

constexpr size_t kMaxFileName = 255;  // bytes, the file systems' limit
constexpr int kMaxCollisionSuffix = 100000;

std::string TwoDigits(const char* format, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string DateCode(const std::tm& t) {
  return TwoDigits("%02d%02d%02d", (t.tm_year + 1900) % 100, t.tm_mon + 1, t.tm_mday);
}

std::string TimeCodeText(const std::tm& t) {
  return TwoDigits("%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

// What the pattern gave must be one plain name component, so the output stays in its folder.
bool IsPlainFileName(const std::string& text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\0') == std::string::npos;
}

// Without a stamped frame the names come from the recorded times of the first and last frame.
bool RecordedTimes(const StampJob& job, std::tm& first, std::tm& last) {
  if (job.firstFrameTime.tm_year != 0) {
    first = job.firstFrameTime;
    last = job.lastFrameTime;
    return true;
  }
  const Mp4File& mp4 = job.state->mp4;
  const uint32_t frames = mp4.FrameCount();
  if (frames == 0) return false;
  const TimeOffset adjustment = job.description->adjustment;
  const RecordingClock clock = job.clock ? *job.clock : RecordingClock();
  TimeCode a, b;
  uint32_t timescale, duration;
  if (!clock.TimeCodeOf(mp4, 0, adjustment, a, timescale, duration) ||
      !clock.TimeCodeOf(mp4, frames - 1, adjustment, b, timescale, duration))
    return false;
  first = ToBrokenDownTime(a);
  last = ToBrokenDownTime(b);
  return true;
}

// The longest file name the folder takes, in bytes: 255 on the usual file systems, less on a few.
size_t NameMaxOf(const std::filesystem::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 && static_cast<size_t>(limit) < kMaxFileName ? static_cast<size_t>(limit)
                                                                : kMaxFileName;
}

std::string CollisionSuffix(int n) {
  return n == 0 ? std::string(".mp4") : "-" + std::to_string(n) + ".mp4";
}

// One pass over the pattern, so that a code inside the input's own name stays as it is. `stem`
// stands for "@N"; `names` receives how often it occurs.
std::string Expand(std::string_view pattern, const std::string& stem, const std::tm& first,
                   const std::tm& last, size_t* names = nullptr) {
  std::string out;
  if (names) *names = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '@' && i + 1 < pattern.size()) {
      std::string value;
      switch (pattern[i + 1]) {
        case 'N':
          value = stem;
          if (names) ++*names;
          break;
        case 'F':
          value = DateCode(first);
          break;
        case 'f':
          value = TimeCodeText(first);
          break;
        case 'L':
          value = DateCode(last);
          break;
        case 'l':
          value = TimeCodeText(last);
          break;
        default:
          out += pattern[i];
          continue;
      }
      out += value;
      ++i;
      continue;
    }
    out += pattern[i];
  }
  return out;
}

// The pattern's name in at most `room` bytes. The input's name gives way first, so that the
// recorded times the pattern adds stay whole; only then is the end cut.
std::string PatternNameWithin(std::string_view pattern, const std::filesystem::path& input,
                              const std::tm& first, const std::tm& last, size_t room) {
  const std::string stem = input.stem().string();
  size_t names = 0;
  std::string text = Expand(pattern, stem, first, last, &names);
  if (text.size() <= room) return text;
  const size_t others = text.size() - names * stem.size();
  if (names > 0 && others < room)
    text = Expand(pattern, CutToWholeCharacters(stem, (room - others) / names), first, last);
  return CutToWholeCharacters(text, room);
}

// Publishes the output as base.mp4, or base-N.mp4 for the first N whose name is free, no input
// of the batch and no temporary output's; `baseWithin` gives the base in at most the bytes the
// name leaves it. 0, or the errno of the failure that ended the search.
int PublishUnder(TemporaryOutput& output, const std::function<std::string(size_t)>& baseWithin,
                 const ReservedName& reserved) {
  const size_t nameMax = NameMaxOf(output.folder());
  for (int n = 0; n <= kMaxCollisionSuffix; ++n) {
    const std::string suffix = CollisionSuffix(n);
    if (suffix.size() >= nameMax) return ENAMETOOLONG;
    const std::string name = baseWithin(nameMax - suffix.size()) + suffix;
    // A temporary output's name would make the finished file look like a leftover.
    if (IsTemporaryOutputName(name)) continue;
    if (reserved && reserved(output.folder() / name)) continue;
    const int result = output.Publish(name);
    // A name someone else holds (or took in between) is skipped; any other error is final.
    if (result != EEXIST) return result;
  }
  return EEXIST;
}

void SetFileTimes(StampJob& job, const Log& log) {
  // The birth time cannot be set here; the recording time lives in the movie header.
  if (job.firstFrameTime.tm_year == 0 || !job.description->setModificationTime) return;
  std::time_t modified;
  if (job.clock && job.clock->zoned()) {
    // The zone's wall clock with the offset it was shown in is an instant of its own.
    const std::tm& t = job.lastFrameTime;
    modified = static_cast<std::time_t>(
        DaysFromCivil(int64_t{t.tm_year} + 1900, t.tm_mon + 1, t.tm_mday) * 86400 +
        t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec - job.lastFrameUtcOffset);
  } else {
    std::tm local = job.lastFrameTime;
    local.tm_isdst = -1;
    modified = std::mktime(&local);
    if (modified == std::time_t(-1)) return;
  }
  if (const int error = job.output->SetModificationTime(modified))
    log.Warning("engine", std::string("engine: cannot set the output file's time: ") +
                              std::strerror(error) + "\n");
}

}  // namespace

std::filesystem::path OutputPathFor(const std::filesystem::path& input,
                                    const std::filesystem::path& outputFolder, bool renameOutput) {
  const std::string name =
      renameOutput ? std::string(kTemporaryOutputStem) + ".mp4" : input.stem().string() + ".mp4";
  return outputFolder / name;
}

std::string ExpandRenamePattern(std::string_view pattern, const std::filesystem::path& input,
                                const std::tm& first, const std::tm& last) {
  return Expand(pattern, input.stem().string(), first, last);
}

std::string CutToWholeCharacters(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // Never inside a UTF-8 sequence: back to the start of the character the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string RenamePatternProblem(std::string_view pattern) {
  const std::tm sample{0, 0, 12, 1, 0, 100, 0, 0, 0, 0, nullptr};
  const std::string text = ExpandRenamePattern(pattern, "clip.mp4", sample, sample);
  if (text.empty()) return "it gives an empty name";
  if (text.find('/') != std::string::npos) return "a file name cannot hold '/'";
  if (!IsPlainFileName(text)) return "\"" + text + "\" is not a file name";
  return {};
}

std::vector<std::string> ShortenedNameNotes(const std::vector<std::filesystem::path>& inputs,
                                            const std::filesystem::path& outputFolder,
                                            const JobDescription& description,
                                            const ReservedName& reserved) {
  std::vector<std::string> notes;
  const size_t nameMax = NameMaxOf(outputFolder);
  const std::string limit = std::to_string(nameMax) + " bytes";
  if (description.renameOutput) {
    // The recorded times are not known yet, but their codes always give six digits.
    const std::string& pattern = description.renamePattern;
    const std::tm sample{0, 0, 12, 1, 0, 100, 0, 0, 0, 0, nullptr};
    for (const std::filesystem::path& input : inputs) {
      if (ExpandRenamePattern(pattern, input, sample, sample).size() + 4 > nameMax)
        notes.push_back("engine: the rename pattern gives the output of <" + input.string() +
                        "> a name longer than " + limit + "; it is shortened to fit.\n");
    }
    return notes;
  }
  // The names the inputs before this one are to take.
  std::set<std::string> planned;
  for (const std::filesystem::path& input : inputs) {
    const std::string stem = input.stem().string();
    if (SamePath(input, outputFolder / (stem + ".mp4"))) continue;  // skipped, never named
    std::string name;
    bool shortened = false;
    for (int n = 0; n <= kMaxCollisionSuffix; ++n) {
      const std::string suffix = CollisionSuffix(n);
      const std::string base = CutToWholeCharacters(stem, nameMax - suffix.size());
      shortened = base.size() < stem.size();
      name = base + suffix;
      const std::filesystem::path path = outputFolder / name;
      struct stat st {};
      if (planned.count(name) == 0 && !IsTemporaryOutputName(name) &&
          ::lstat(path.c_str(), &st) != 0 && !(reserved && reserved(path)))
        break;
    }
    planned.insert(name);
    if (shortened)
      notes.push_back("engine: the output of <" + input.string() + "> is to be named " + name +
                      ": its full name would be longer than " + limit + ".\n");
  }
  return notes;
}

int FinishOutput(StampJob& job, const ReservedName& reserved, const Log& log,
                 std::string* failure) {
  // The first failure is the reason.
  const auto fail = [&](const std::string& line) {
    if (failure && failure->empty()) *failure = line;
    log.Error("engine", line + "\n");
  };
  TemporaryOutput& output = *job.output;
  SetFileTimes(job, log);
  const std::filesystem::path& input = job.inputPath;
  int result = 0;
  int error = 0;
  if (job.description->renameOutput) {
    std::string problem;
    std::tm first{}, last{};
    const std::string& pattern = job.description->renamePattern;
    if (!RecordedTimes(job, first, last)) {
      problem = "the video has no recorded time";
    } else if (const std::string text = ExpandRenamePattern(pattern, input, first, last);
               !IsPlainFileName(text)) {
      problem = "\"" + text + "\" is not a valid file name";
    } else {
      error = PublishUnder(
          output, [&](size_t room) { return PatternNameWithin(pattern, input, first, last, room); },
          reserved);
      if (error != 0) problem = std::strerror(error);
    }
    if (!problem.empty()) {
      fail("engine: the output of <" + input.string() +
           "> keeps its plain name: cannot rename it from the pattern, " + problem + ".");
      result = kRunFileRenameFailed;
    }
  }
  const std::string stem = input.stem().string();
  if (output.publishedPath().empty())
    error = PublishUnder(
        output, [&stem](size_t room) { return CutToWholeCharacters(stem, room); }, reserved);
  if (output.publishedPath().empty()) {
    const std::string why = "engine: cannot give the output of <" + input.string() +
                            "> its name in <" + output.folder().string() +
                            ">: " + std::strerror(error);
    // Finished work is not thrown away for want of a name.
    if (output.KeepUnderTemporaryName()) {
      fail(why + "; it is kept as " + output.publishedPath().string());
      job.outputPath = output.publishedPath();
    } else {
      fail(why);
      job.outputPath.clear();
    }
    return kRunFileOutputFailed;
  }
  job.outputPath = output.publishedPath();
  return result;
}

}  // namespace quarvix
