/*
 * Ends the process and reduces findExecutable's result to a path.
 */
#include <cstdlib>

#include "base/platform.hpp"

namespace orvelo::base {

void exitProcess() { std::_Exit(0); }

std::filesystem::path executablePath() { return findExecutable().value; }

}  // namespace orvelo::base
