// How a piece of work ended, in the few kinds every layer uses and a user can act on, with the
// line that says why in words. No layer passes raw library codes upwards; it says what they mean.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quarvix {

enum class StatusCode : int32_t {
  kOk = 0,
  kStopped,        // the user asked to stop
  kUnusableInput,  // not a file this program can stamp (no video, another codec, ...)
  kDamagedInput,   // a file of the right kind that cannot be read whole
  kNoSpace,        // the output's disk is full
  kCannotWrite,    // the output cannot be created, written or named
  kCodecFailure,   // a decoder or encoder refused or failed
  kDeviceFailure,  // a GPU or its driver failed
};

struct Status {
  StatusCode code = StatusCode::kOk;
  // Why, as the log says it; empty for kOk.
  std::string message;

  Status() = default;
  Status(StatusCode c, std::string m) : code(c), message(std::move(m)) {}

  bool ok() const { return code == StatusCode::kOk; }
  static Status Ok() { return {}; }
  bool operator==(const Status&) const = default;
};

// "ok", "stopped", "unusable input", "damaged input", "no space", "cannot write",
// "codec failure", "device failure".
std::string_view StatusCodeName(StatusCode code);

}  // namespace quarvix
