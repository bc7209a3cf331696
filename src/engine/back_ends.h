// The decoders and encoders a job can run on, and the one place that chooses among them.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/job_controller.h"

namespace quarvix {

struct BackEndWish;
struct StampJob;

struct BackEnd {
  const char* name;
  std::function<uint32_t(StampJob&)> decode;
  std::function<uint32_t(StampJob&)> encode;
  // Started beside an encoder that delivers compressed pictures (hardware encoders).
  std::function<uint32_t(StampJob&)> writer;
  bool hardwareEncode;
  // The decoder takes the access units the time-code thread feeds (JobThreads).
  bool feedsAccessUnits;
};

// The back end the wish asks for, where it is built in and the probed acceleration mode offers
// it; the software back end otherwise.
const BackEnd& ChooseBackEnd(const BackEndWish& wish);

// A job's thread bodies on the wished back end.
JobThreads JobThreadsFor(const BackEndWish& wish);

}  // namespace quarvix
