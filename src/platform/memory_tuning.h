// How the program's heap behaves over a long batch of videos.
#pragma once

namespace quarvix {

// Picture-sized blocks get pages of their own that go back to the system when freed. glibc
// would otherwise raise its threshold for that after the first large free and serve later
// pictures from the heap, where each file's encoder and decoder leave the heap a little more
// fragmented: a batch would grow by megabytes per file. Call once, before any work.
void KeepLargeBlocksOutOfTheHeap();

}  // namespace quarvix
