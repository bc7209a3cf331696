#include "engine/back_ends.h"

#include <array>

#include "engine/decode_thread.h"
#include "engine/job_controller.h"
#include "engine/time_code_thread.h"
#include "media/software_encoder.h"
#include "media/source_probe.h"
#include "media/writer_thread.h"
#include "pipeline/job_state.h"
#include "settings/app_settings.h"
#include "stamp/stamp_thread.h"

namespace quarvix {
namespace {

// The back ends built in; the hardware ones join the table when they exist.
const std::array<BackEnd, 1> kBackEnds = {{
    {"software", DecodeThread, SoftwareEncodeThread, WriterThread, false},
}};

}  // namespace

const BackEnd& ChooseBackEnd(const AppSettings&) {
  // Hardware decoding or encoding asked for on a machine, or in a build, without it runs on
  // the software back end, with no error.
  return kBackEnds[0];
}

JobThreads JobThreadsFor(const AppSettings& settings) {
  const BackEnd& backEnd = ChooseBackEnd(settings);
  JobThreads threads;
  threads.timeCodes = TimeCodeThread;
  threads.probe = ProbeSource;
  threads.decode = backEnd.decode;
  threads.stamp = StampThread;
  threads.encode = backEnd.encode;
  threads.writer = backEnd.writer;
  threads.hardwareEncode = backEnd.hardwareEncode;
  return threads;
}

JobThreads DefaultJobThreads() {
  AppSettings settings{};
  ResetSettings(settings);
  return JobThreadsFor(settings);
}

}  // namespace quarvix
