#include "platform/memory_tuning.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quarvix {

void KeepLargeBlocksOutOfTheHeap() {
#ifdef __GLIBC__
  // glibc's own starting value, kept fixed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace quarvix
