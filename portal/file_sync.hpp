// Pushing a written file to the disk before it replaces an older copy.
#pragma once

#include <cstdio>

namespace orvelo::portal {

// Flushes `f` and asks the system to write it to the device; false on failure.
bool syncFile(std::FILE* f);

}  // namespace orvelo::portal
