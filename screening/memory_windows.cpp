#include <malloc.h>

#include "screening/internal.hpp"

namespace orvelo::screening {

// The C runtime's heap hands large blocks to the system itself.
void keepLargeBlocksApart() {}

// The heap gives its free pages back to the system only when asked.
void returnFreeMemory() { _heapmin(); }

}  // namespace orvelo::screening
