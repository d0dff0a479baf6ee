// The program's version: what the local API reports, what the hand-over compares and what
// the update check measures a manifest against.
#pragma once

namespace orvelo::base {

inline constexpr const char* appVersion = "16";

}  // namespace orvelo::base
