#include "media/media_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quarvix {

void QuietMediaLibraries() {
  av_log_set_level(AV_LOG_ERROR);
}

}  // namespace quarvix
