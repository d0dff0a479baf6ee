#include <malloc.h>

#include "screening/internal.hpp"

namespace orvelo::screening {

// The C runtime's heap gives its free pages back to the system only when asked.
void returnFreeMemory() { _heapmin(); }

}  // namespace orvelo::screening
