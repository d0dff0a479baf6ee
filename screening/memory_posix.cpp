#include <malloc.h>

#include "screening/internal.hpp"

namespace orvelo::screening {

// glibc keeps freed blocks in its arenas; trimming returns the free pages of every arena.
void returnFreeMemory() { malloc_trim(0); }

}  // namespace orvelo::screening
