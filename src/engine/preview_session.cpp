#include "engine/preview_session.h"

#include <algorithm>
#include <vector>

#include "media/i420_converter.h"
#include "media/source_probe.h"
#include "mp4/check_video_file.h"
#include "mp4/extract_access_unit.h"
#include "mp4/mp4_file.h"
#include "mp4/recording_clock.h"
#include "pipeline/job_state.h"
#include "platform/input_file.h"
#include "settings/job_description.h"
#include "stamp/stamp_compositor.h"

namespace quarvix {
namespace {

// Pictures a decoder may hold back before the one fed: past this many units after the wanted
// frame's own the stream cannot be giving it.
constexpr uint32_t kMaxReorder = 32;

std::string FrameText(uint32_t frame, const std::filesystem::path& path) {
  return "frame " + std::to_string(frame) + " of <" + path.string() + ">";
}

}  // namespace

PreviewSession::PreviewSession(JobState& state) : state_(state) {}

int PreviewSession::Load(const std::filesystem::path& path, std::string& message) {
  mp4_.reset();
  info_ = {};
  reader_.Close();
  poolIsOurs_ = false;
  geometryBoxWidth_ = geometryBoxHeight_ = 0;
  path_ = path;
  // Opened once: the check, the picture size and every frame read the same file, whatever
  // happens to the path meanwhile.
  input_ = InputFile::Open(path);
  auto mp4 = std::make_shared<Mp4File>();
  const int check = CheckVideoFile(*mp4, input_, path, kParseOnly, 0, message);
  if (check != kCheckOk || mp4->FrameCount() == 0) input_.reset();
  if (check != kCheckOk) return check;
  if (mp4->FrameCount() == 0) {
    message = "<" + path.string() + "> has no video frames\n";
    return kPreviewNoFrame;
  }
  reader_.Attach(input_);
  // One thread: frame threads would hold pictures back, and the preview mostly wants the first
  // picture after a key frame as soon as it is decoded.
  if (!decoder_.IsOpen() && !decoder_.Open(1)) {
    message = "preview: no H.264 decoder for <" + path.string() + ">\n";
    return kPreviewUnreadable;
  }
  info_.frames = mp4->FrameCount();
  info_.rotation = mp4->VideoRotation();
  info_.rateNumerator = mp4->videoTimescale;
  info_.rateDenominator = mp4->averageFrameDuration != 0 ? mp4->averageFrameDuration : 1;
  mp4_ = std::move(mp4);
  return 0;
}

bool PreviewSession::UpdateGeometry(const JobDescription& description, std::string& message) {
  const OutputSize box{description.outputWidth, description.outputHeight, nullptr};
  if (geometry_.width != 0 && box.width == geometryBoxWidth_ && box.height == geometryBoxHeight_)
    return true;
  // The output's picture, so that stamp positions and sizes are those of the output.
  PictureGeometry geometry;
  if (!ProbeOutputGeometry(input_, *mp4_, box.width, box.height, geometry)) {
    message = "Cannot decode " + FrameText(0, path_) + "\n";
    return false;
  }
  geometry_ = geometry;
  geometryBoxWidth_ = box.width;
  geometryBoxHeight_ = box.height;
  poolIsOurs_ = false;
  return true;
}

int PreviewSession::Decode(uint32_t frame, std::string& message,
                           const std::function<bool()>& stop) {
  const Mp4File& mp4 = *mp4_;
  // The key frame at or before the frame: decoding starts there, so the first picture out is
  // that key frame's and the count of pictures gives each one's number.
  // The sync-sample table itself, not IsKeyFrame: a table of one entry counts every frame as a
  // key frame for navigation, but decoding can only start at that one.
  uint32_t key = frame;
  if (const std::vector<uint32_t>& sync = mp4.VideoTrack()->syncSamples; !sync.empty()) {
    key = 0;
    for (uint32_t k : sync)
      if (k <= frame) key = std::max(key, k);
  }
  const uint32_t end = std::min(mp4.FrameCount(), frame + kMaxReorder);
  const Log log([&message](const LogEntry& entry) { message = entry.line + "\n"; });

  decoder_.Flush();
  I420Converter converter(static_cast<int>(geometry_.width), static_cast<int>(geometry_.height));
  FramePtr picture(av_frame_alloc());
  AccessUnit unit;
  if (!picture) return kPreviewUnreadable;
  uint32_t shown = key;
  std::string error;
  for (uint32_t sample = key; sample <= end; ++sample) {
    if (stop && stop()) return kPreviewStopped;
    if (sample < end) {
      if (ExtractAccessUnit(mp4, reader_, sample, unit, log) != kUnitOk) return kPreviewUnreadable;
      // A unit the decoder refuses is passed over: the pictures after it may still decode.
      decoder_.Send(unit.data.get(), unit.length, error);
    } else {
      decoder_.Send(nullptr, 0, error);
    }
    while (decoder_.Receive(*picture)) {
      const uint32_t number = shown++;
      if (number != frame) {
        av_frame_unref(picture.get());
        continue;
      }
      const auto w = static_cast<uint32_t>(picture->width);
      const auto h = static_cast<uint32_t>(picture->height);
      if (!FitsSlot(w, h)) {
        message = TooLargeReason(w, h) + "\n";
        return kPreviewTooLarge;
      }
      std::lock_guard lock(state_.pool.Lock());
      uint8_t* slot = state_.pool.AcquireSlot(static_cast<int32_t>(frame));
      if (!slot) {
        state_.pool.ResetPool();
        state_.pool.owner = kOwnerPreview;
        state_.pool.totalFrames = static_cast<int32_t>(info_.frames);
        state_.pool.wantedFrame = static_cast<int32_t>(frame);
        state_.pool.SetFrameSize(geometry_.width, geometry_.height);
        slot = state_.pool.AcquireSlot(static_cast<int32_t>(frame));
      }
      const bool converted = slot && converter.Convert(*picture, slot);
      av_frame_unref(picture.get());
      if (!converted) break;
      state_.pool.MarkDecoded(static_cast<int32_t>(frame));
      return 0;
    }
  }
  message = "Cannot decode " + FrameText(frame, path_) + (error.empty() ? "" : ": " + error) + "\n";
  return kPreviewUnreadable;
}

int PreviewSession::Render(int frame, const JobDescription& description,
                           const FormatTables& formats, PreviewImage& out, bool& hasTimeCode,
                           std::string& message, const std::function<bool()>& stop) {
  message.clear();
  hasTimeCode = false;
  if (!mp4_) {
    message = "preview: no file loaded\n";
    return kPreviewNotLoaded;
  }
  if (frame < 0 || static_cast<uint32_t>(frame) >= info_.frames) {
    message = "Frame " + std::to_string(frame) + " is not in <" + path_.string() + ">, which has " +
              std::to_string(info_.frames) + " frames\n";
    return kPreviewNoFrame;
  }
  if (!UpdateGeometry(description, message)) return kPreviewUnreadable;
  const auto n = static_cast<int32_t>(frame);
  {
    std::lock_guard lock(state_.pool.Lock());
    // A job may have used the pool since: then nothing in it is ours.
    if (!poolIsOurs_ || state_.pool.owner != kOwnerPreview ||
        state_.pool.nextSequence != poolSequence_ || state_.pool.width != geometry_.width ||
        state_.pool.height != geometry_.height) {
      state_.pool.ResetPool();
      state_.pool.owner = kOwnerPreview;
      state_.pool.SetFrameSize(geometry_.width, geometry_.height);
      poolIsOurs_ = true;
    }
    state_.pool.totalFrames = static_cast<int32_t>(info_.frames);
    state_.pool.wantedFrame = n;
  }
  if (!state_.pool.IsDecoded(n)) {
    const int decoded = Decode(static_cast<uint32_t>(frame), message, stop);
    if (decoded != 0) {
      if (decoded != kPreviewStopped && message.empty())
        message = "Cannot decode " + FrameText(static_cast<uint32_t>(frame), path_) + "\n";
      std::lock_guard lock(state_.pool.Lock());
      poolSequence_ = state_.pool.nextSequence;
      return decoded;
    }
  }

  std::lock_guard lock(state_.pool.Lock());
  poolSequence_ = state_.pool.nextSequence;
  const uint8_t* decoded = state_.pool.BufferOf(n);
  if (!decoded) {
    message = "Cannot decode " + FrameText(static_cast<uint32_t>(frame), path_) + "\n";
    return kPreviewUnreadable;
  }
  // Stamped on a copy, so the decoded frame stays clean for the next settings.
  const uint32_t width = geometry_.width, height = geometry_.height;
  std::vector<uint8_t> stamped(decoded, decoded + I420Size(width, height));
  const RecordingClock clock = RecordingClock::Resolve(description.zone, *mp4_);
  out.zone = clock.Description();
  out.zoneNote = clock.StandInNote(path_);
  StampState stamps(description, formats, *mp4_, clock);
  hasTimeCode = DrawPreviewStamps(stamps, stamped.data(), width, height, static_cast<uint32_t>(n));
  for (int kind = 0; kind < kStampKinds; ++kind)
    out.lostStamps[kind] = LostStampLine(stamps, kind, width, height, path_.string());
  ConvertPreviewFrame(stamped.data(), width, height, info_.rotation, out);
  return 0;
}

}  // namespace quarvix
