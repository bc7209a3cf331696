// A stamping job around one source clip for the media tests: the shared job objects, settings
// and a recording reporter, with the file check and the probe already run, plus a
// stand-in for the decode and stamp stages that feeds the frame pool.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "support/job_recorder.h"

namespace quarvix::test {

class MediaJob {
 public:
  MediaJob();
  ~MediaJob();

  // Runs the file check and ProbeSource on `input`; the output is written in `output`'s folder.
  // Returns the probe's result (a failed check also fails).
  int Load(const std::filesystem::path& input, const std::filesystem::path& output);
  // Gives the finished output the name `output` of Load; false when that fails.
  bool Keep();

  // Decodes the source into the pool and marks every decoded frame stamped, in order, on
  // threads of their own, like the decode and stamp threads of a job. `stampLimit` stops the
  // marking after that many frames while the stamp stage stays running (for stop tests).
  void StartFeeding(int stampLimit = -1);
  // Ends the stand-in (it stops the decode stage if it is still waiting) and joins its threads.
  void StopFeeding();

  // Runs the software encode thread and the writer beside it, as a job does (the encode stage
  // set running before either starts). The encoder's code when it failed or was stopped, else
  // the writer's.
  uint32_t EncodeAndWrite();

  std::vector<std::string> Log() { return recorder_.Lines(); }
  std::vector<float> Progress() { return recorder_.Progresses(); }
  int Aborts() const { return recorder_.Aborts(); }

  std::unique_ptr<JobState> state;
  AppSettings settings{};
  StampJob job;

 private:
  JobRecorder recorder_;
  std::filesystem::path outputName_;
  std::atomic<bool> quit_{false};
  std::thread decoder_;
  std::thread stamper_;
};

}  // namespace quarvix::test
