/*
 * Starts the back-end probes first, then returns the built-in back-end table paired with
 * CachedProbeAnswer.
 */
#include "session/hardware_probes.h"

#include "engine/back_ends.h"

namespace quarvix {

BackEndProbes StartHardwareProbes() {
  StartBackEndProbes();
  return {BuiltInBackEnds(), CachedProbeAnswer};
}

}  // namespace quarvix
