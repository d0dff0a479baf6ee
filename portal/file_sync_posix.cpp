/*
 * Flushes stdio's buffer first, because fsync covers only data the kernel already holds.
 */
#include <unistd.h>

#include "portal/file_sync.hpp"

namespace orvelo::portal {

bool syncFile(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(fileno(f)) == 0; }

}  // namespace orvelo::portal
