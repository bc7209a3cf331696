#include "engine/output_naming.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/job_controller.h"
#include "engine/job_state.h"
#include "engine/stamp_job.h"
#include "mp4/file_reader.h"
#include "platform/file_ops.h"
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
  TimeCode a, b;
  uint32_t timescale, duration;
  if (!mp4.GetFrameTimeCode(0, adjustment, a, timescale, duration) ||
      !mp4.GetFrameTimeCode(frames - 1, adjustment, b, timescale, duration))
    return false;
  first = ToBrokenDownTime(a);
  last = ToBrokenDownTime(b);
  return true;
}

void Rename(StampJob& job, const std::function<void(const std::string&)>& log) {
  std::tm first{}, last{};
  if (!RecordedTimes(job, first, last)) {
    log("Output file keeps its temporary name: the video has no recorded time.\n");
    return;
  }
  const std::string text =
      ExpandRenamePattern(FieldText(job.settings->renamePattern), job.inputPath, first, last);
  if (!IsPlainFileName(text)) {
    log("Cannot rename output file: \"" + text + "\" is not a valid file name.\n");
    return;
  }
  const std::filesystem::path folder = job.outputPath.parent_path();
  for (int n = 0; n <= kMaxCollisionSuffix; ++n) {
    const std::string name = n == 0 ? text + ".mp4" : text + "-" + std::to_string(n) + ".mp4";
    if (name.size() > kMaxFileName) {
      log("Cannot rename output file: \"" + name + "\" is too long.\n");
      return;
    }
    const std::filesystem::path target = folder / name;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) continue;
    if (RenameNoReplace(job.outputPath, target)) {
      job.outputPath = target;
      return;
    }
    // Someone else took the name in between: try the next one; any other error is final.
    if (errno != EEXIST) {
      log("Cannot rename output file to " + target.string() + ": " + std::strerror(errno) + "\n");
      return;
    }
  }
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

int ApplyFileAttributes(StampJob& job, const std::function<void(const std::string&)>& log) {
  // Read and write without sharing: the file must be complete and nobody else's.
  FileReader output;
  if (output.Open(job.outputPath, FileReader::kExclusive) != 0) {
    log("Cannot open output video file for renaming.\n");
    return kRunFileReopenFailed;
  }
  const AppSettings& s = *job.settings;
  if (job.firstFrameTime.tm_year != 0) {
    // The birth time cannot be set here; the recording time lives in the movie header.
    std::time_t modified = std::time(nullptr);
    if (s.setModificationTime) {
      std::tm local = job.lastFrameTime;
      local.tm_isdst = -1;
      modified = std::mktime(&local);
    }
    std::string error;
    if (modified != std::time_t(-1) && !SetModificationTime(job.outputPath, modified, &error))
      log("Cannot set the output file's time: " + error + "\n");
  }
  output.Close();
  if (s.renameOutput) Rename(job, log);
  return 0;
}

}  // namespace quarvix
