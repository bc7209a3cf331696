#include "engine/output_naming.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "platform/temporary_output.h"
#include "settings/app_settings.h"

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
  const TimeOffset adjustment = AdjustmentOf(*job.settings);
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

std::string NameWithSuffix(const std::string& base, int n) {
  return n == 0 ? base + ".mp4" : base + "-" + std::to_string(n) + ".mp4";
}

// Publishes the output as base.mp4, or base-N.mp4 for the first N whose name is free and no
// input of the batch. 0, or the errno of the failure that ended the search.
int PublishUnder(TemporaryOutput& output, const std::string& base, const ReservedName& reserved) {
  for (int n = 0; n <= kMaxCollisionSuffix; ++n) {
    const std::string name = NameWithSuffix(base, n);
    if (name.size() > kMaxFileName) return ENAMETOOLONG;
    if (reserved && reserved(output.folder() / name)) continue;
    const int result = output.Publish(name);
    // A name someone else holds (or took in between) is skipped; any other error is final.
    if (result != EEXIST) return result;
  }
  return EEXIST;
}

// The pattern's name for the output, or why it has none.
std::string PatternBase(const StampJob& job, std::string& problem) {
  std::tm first{}, last{};
  if (!RecordedTimes(job, first, last)) {
    problem = "the video has no recorded time";
    return {};
  }
  const std::string pattern = FieldText(job.settings->renamePattern);
  const std::string text = ExpandRenamePattern(pattern, job.inputPath, first, last);
  if (!IsPlainFileName(text)) {
    problem = "\"" + text + "\" is not a valid file name";
    return {};
  }
  return text;
}

void SetFileTimes(StampJob& job, const std::function<void(const std::string&)>& log) {
  // The birth time cannot be set here; the recording time lives in the movie header.
  if (job.firstFrameTime.tm_year == 0 || !job.settings->setModificationTime) return;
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
    log(std::string("engine: cannot set the output file's time: ") + std::strerror(error) + "\n");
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
  // One pass over the pattern, so that a code inside the input's own name stays as it is.
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '@' && i + 1 < pattern.size()) {
      const char code = pattern[i + 1];
      std::string value;
      bool known = true;
      switch (code) {
        case 'N':
          value = input.stem().string();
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
          known = false;
      }
      if (known) {
        out += value;
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string RenamePatternProblem(std::string_view pattern) {
  const std::tm sample{0, 0, 12, 1, 0, 100, 0, 0, 0, 0, nullptr};
  const std::string text = ExpandRenamePattern(pattern, "clip.mp4", sample, sample);
  if (text.empty()) return "it gives an empty name";
  if (text.find('/') != std::string::npos) return "a file name cannot hold '/'";
  if (!IsPlainFileName(text)) return "\"" + text + "\" is not a file name";
  return {};
}

int FinishOutput(StampJob& job, const ReservedName& reserved,
                 const std::function<void(const std::string&)>& log) {
  TemporaryOutput& output = *job.output;
  SetFileTimes(job, log);
  const std::string plain = job.inputPath.stem().string();
  int result = 0;
  int error = 0;
  if (job.settings->renameOutput) {
    std::string problem;
    const std::string base = PatternBase(job, problem);
    if (!base.empty()) {
      error = PublishUnder(output, base, reserved);
      if (error != 0) problem = std::strerror(error);
    }
    if (!problem.empty()) {
      log("engine: the output of <" + job.inputPath.string() +
          "> keeps its plain name: cannot rename it from the pattern, " + problem + ".\n");
      result = kRunFileRenameFailed;
    }
  }
  if (output.publishedPath().empty()) error = PublishUnder(output, plain, reserved);
  if (output.publishedPath().empty()) {
    log("engine: cannot give the output of <" + job.inputPath.string() + "> its name in <" +
        output.folder().string() + ">: " + std::strerror(error) + "\n");
    job.outputPath.clear();
    return kRunFileOutputFailed;
  }
  job.outputPath = output.publishedPath();
  return result;
}

}  // namespace quarvix
