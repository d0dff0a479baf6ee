#include <malloc.h>

#include "screening/internal.hpp"

namespace orvelo::screening {

// glibc raises its threshold for mapping a block apart each time such a block is freed, and
// then serves the next large blocks from the heap of the thread asking, whose top it never
// trims; a fixed threshold keeps every large block a mapping of its own, unmapped when freed.
void keepLargeBlocksApart() { mallopt(M_MMAP_THRESHOLD, 256 << 10); }

// The free pages left in every heap go back to the system.
void returnFreeMemory() { malloc_trim(0); }

}  // namespace orvelo::screening
