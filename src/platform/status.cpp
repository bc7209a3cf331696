/*
 * Gives each status code the short lowercase name used in messages; a value outside the
 * enumerators, such as one cast from an unchecked integer, gets "unknown".
 */
#include "platform/status.h"

namespace quarvix {

std::string_view StatusCodeName(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return "ok";
    case StatusCode::kStopped:
      return "stopped";
    case StatusCode::kUnusableInput:
      return "unusable input";
    case StatusCode::kDamagedInput:
      return "damaged input";
    case StatusCode::kNoSpace:
      return "no space";
    case StatusCode::kCannotWrite:
      return "cannot write";
    case StatusCode::kCodecFailure:
      return "codec failure";
    case StatusCode::kDeviceFailure:
      return "device failure";
  }
  return "unknown";
}

}  // namespace quarvix
