// Runs one input file through its worker threads to one output file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/output_naming.h"
#include "pipeline/stamp_job.h"
#include "platform/log.h"
#include "platform/status.h"

namespace quarvix {

// How long the controller gives its threads.
struct JobTimings {
  // A supervision pass at least this often, and at once when a watched thread ends.
  std::chrono::milliseconds supervisePass{200};
  // Passes an encoder may end before the earlier stages (about 10 s) before the file fails.
  int prematurePasses = 50;
  // How long the decoder may take to deliver frame 0.
  std::chrono::milliseconds firstFrameTimeout{100000};
  // How long a stage asked to stop may take before its thread is abandoned.
  std::chrono::milliseconds stopGrace{30000};
};

// The thread bodies and the probe a job runs, one graph for every back end: the time-code thread
// demultiplexes the video into access units, the decoder fills the frame pool, the stamp thread
// stamps, the encoder encodes into the encoded queue and the writer muxes video and sound.
// Production takes them from the back-end table; tests put fakes in their place to drive the
// controller's waits and supervision.
struct JobThreads {
  std::function<uint32_t(StampJob&)> timeCodes;
  std::function<int(StampJob&)> probe;
  std::function<uint32_t(StampJob&)> decode;
  std::function<uint32_t(StampJob&)> stamp;
  // The encode stage is set running before the encode thread starts; its body ends the stage's
  // run. The writer beside it muxes what it encodes.
  std::function<uint32_t(StampJob&)> encode;
  std::function<uint32_t(StampJob&)> writer;
  JobTimings timings;
  // Waited for before the encode thread starts (optional): a batch lets a file's encoder start
  // only once the file before it is done, while its reading and stamping may start earlier.
  std::function<void()> beforeEncode;
  // Whether the user asked to stop (optional): a thread that then ends with a failure was
  // stopped, and the log says so rather than that it failed.
  std::function<bool()> stopRequested;
};

// The thread bodies for the default settings (the software back end); see JobThreadsFor.
JobThreads DefaultJobThreads();

// Thread table positions; the supervision's bit masks use them.
enum JobThread : int {
  kThreadTimeCodes = 0,
  kThreadDecode,
  kThreadStamp,
  kThreadEncode,
  kThreadWriter,
  kThreadCount
};

// Starts the threads in order, each after its predecessor has produced its first result, and
// supervises them until all have ended. 0 or kEFail; the job's failure (JobFailure) then says
// why. The threads share ownership of the job, so one that has to be abandoned never outlives
// what it works on.
uint32_t RunJob(const std::shared_ptr<StampJob>& job, const JobThreads& threads);

// What the batch hands to every file's job.
struct FileRunContext {
  // Receives the job's lines, progress and abort (optional).
  JobReporter* reporter = nullptr;
  JobState* state = nullptr;
  std::shared_ptr<const JobDescription> description;
  const FormatTables* formats = nullptr;
  // Lines the engine appends to the log directly (not through the job's reporter).
  Log log;
  // Names the output may not take besides existing files: the batch's inputs.
  ReservedName reserved;
  // Whether the user asked the batch to stop; a job that ends after that is not kept.
  std::function<bool()> stopRequested;
  // See JobThreads::beforeEncode (optional).
  std::function<void()> beforeEncode;
  // SettingsDigest of the batch's job: each output records it with its source's
  // fingerprint (engine/provenance). Empty: no record.
  std::string settingsDigest;
  // Where RunFile reports the pictures read and those the video track holds (optional).
  int64_t* framesRead = nullptr;
  int64_t* framesExpected = nullptr;
};

// Stamps one file. `outputPath` names the output folder's intended name (OutputPathFor); on
// return it holds the final name, or is empty when no output was kept. Ok when the file was
// stamped; otherwise why not, in the words the log used. A source that ended early is damaged
// input with its output kept (outputPath not empty): it holds the frames that could be read.
Status RunFile(const FileRunContext& context, const std::filesystem::path& inputPath,
               std::filesystem::path& outputPath, const JobThreads& threads = DefaultJobThreads());

}  // namespace quarvix
