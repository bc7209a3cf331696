// The preview's access to one video file: the file check once, then any frame on demand, found
// through the access units from the key frame before it, decoded in software into the frame
// pool (preview ownership), scaled to the output's picture, stamped as the output is and
// converted for the screen. The desktop window and `quarvix-cli preview` both draw through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/preview_frame.h"
#include "media/access_unit_decoder.h"
#include "media/output_format.h"
#include "mp4/file_reader.h"

namespace quarvix {

class InputFile;
class Mp4File;
struct FormatTables;
struct JobDescription;
struct JobState;

// What a loaded file offers the navigation and the information line.
struct PreviewFileInfo {
  uint32_t frames = 0;
  int rotation = 0;
  // The frame rate as the file states it: timescale / average sample duration.
  uint32_t rateNumerator = 0;
  uint32_t rateDenominator = 1;
};

// Results besides 0 and the file check's codes (CheckResult).
enum PreviewResult : int {
  kPreviewNotLoaded = -10,
  kPreviewNoFrame = -11,     // the frame number is beyond the file
  kPreviewTooLarge = -12,    // the picture does not fit the frame pool
  kPreviewUnreadable = -13,  // a sample could not be read or decoded
  kPreviewStopped = -14,
};

class PreviewSession {
 public:
  // Frames go into `state.pool`, which the session takes into preview ownership whenever it
  // decodes; the caller makes sure no job uses the pool meanwhile.
  explicit PreviewSession(JobState& state);

  // Checks and parses the file. 0, or the file check's code with its message.
  int Load(const std::filesystem::path& path, std::string& message);
  bool IsLoaded() const { return mp4_ != nullptr; }
  const std::filesystem::path& Path() const { return path_; }
  const PreviewFileInfo& Info() const { return info_; }
  // The parsed file, shared read-only (the window navigates through its key frames).
  std::shared_ptr<const Mp4File> File() const { return mp4_; }

  // Frame `frame` with the stamps of `description`, as the output would show it. A frame already
  // in the pool is only stamped and converted again. `hasTimeCode` tells whether the frame has
  // a recording time. `stop` is asked between access units. 0, or a PreviewResult with
  // `message` saying why.
  int Render(int frame, const JobDescription& description, const FormatTables& formats,
             PreviewImage& out, bool& hasTimeCode, std::string& message,
             const std::function<bool()>& stop = {});

 private:
  bool UpdateGeometry(const JobDescription& description, std::string& message);
  int Decode(uint32_t frame, std::string& message, const std::function<bool()>& stop);

  JobState& state_;
  std::filesystem::path path_;
  std::shared_ptr<const InputFile> input_;
  std::shared_ptr<const Mp4File> mp4_;
  PreviewFileInfo info_;
  FileReader reader_;
  AccessUnitDecoder decoder_;
  PictureGeometry geometry_;
  uint32_t geometryBoxWidth_ = 0;
  uint32_t geometryBoxHeight_ = 0;
  // Whether the pool's decoded frames are this session's, at the current geometry.
  bool poolIsOurs_ = false;
  uint32_t poolSequence_ = 0;
};

}  // namespace quarvix
