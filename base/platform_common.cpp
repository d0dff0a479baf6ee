#include <cstdlib>

#include "base/platform.hpp"

namespace orvelo::base {

void exitProcess() { std::_Exit(0); }

}  // namespace orvelo::base
