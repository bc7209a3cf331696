// The MP4 a job writes, muxed by libavformat with one H.264 video stream and optionally one AAC
// audio stream into a file that the job's TemporaryOutput created. Complete only after Finish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/ffmpeg_holders.h"
#include "media/movie_metadata.h"
#include "media/output_format.h"
#include "platform/status.h"

namespace quarvix {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Receives one line for the first file-system error (cannot create, cannot write) with its
  // errno, so the log says why a file failed, and lines about what the output lacks with 0.
  void SetErrorReporter(std::function<void(int error, const std::string&)> reporter) {
    reporter_ = std::move(reporter);
  }

  // Writes into the open file `fd` (which stays the caller's) named `path` in messages. 0 or a
  // failure code.
  uint32_t Attach(int fd, const std::filesystem::path& path);

  // Adds the video stream with the job's format; codec parameters come from the encoder's
  // `parameters`, or, for pictures written as they come, from `extradata` (SPS and PPS) and the
  // format alone.
  AVStream* AddVideo(const OutputFormat& format, const AVCodecParameters* parameters,
                     const std::vector<uint8_t>& extradata = {});
  AVStream* AddAudio(const AVCodecContext* encoder);
  // A stream whose packets are copied from `source` unchanged.
  AVStream* CopyStream(const AVStream* source);

  // A QuickTime key the output carries besides the source's (added before Finish).
  void AddMetadataKey(const std::string& name, const std::string& value) {
    metadata_.keys.emplace_back(name, value);
  }

  // Writes the file header; streams cannot be added afterwards. 0 or a failure code.
  uint32_t Begin();
  // Writes one compressed packet whose times are in `timeBase`. 0 or a failure code.
  uint32_t Write(AVPacket& packet, const AVStream* stream, AVRational timeBase);
  // Writes the index (movie box) with the kept metadata and flushes the file to the disk. 0 or
  // a failure code.
  uint32_t Finish();

 private:
  static int WriteCallback(void* opaque, uint8_t* data, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
  // A failed FFmpeg call: says the file error behind it, when there was one, and gives the
  // failure code.
  uint32_t Failed();
  void Report(const char* what, int error);

  int fd_ = -1;
  int lastErrno_ = 0;
  IoContextPtr io_;
  OutputFormatPtr format_;
  bool begun_ = false;
  std::filesystem::path path_;
  std::function<void(int error, const std::string&)> reporter_;
  bool reported_ = false;
  // What the movie box gets after the muxer wrote it.
  MovieMetadata metadata_;
};

// What a failed write or create means for the user: a full disk (or quota), or an output that
// cannot be written.
StatusCode WriteFailureCode(int error);

}  // namespace quarvix
