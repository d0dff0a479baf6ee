// System errors as the user reads them: in Spanish on POSIX (whose own texts are English
// here), in the user's language as Windows words them. Lower case, no final period, like
// every error text of the program.
#pragma once

#include <string>
#include <system_error>

namespace orvelo::base {

std::string systemErrorText(const std::error_code& ec);

// The causes of an errno value that every C library names (std::generic_category, which the
// C library and std::filesystem report on every platform) in Spanish; empty for the rest.
std::string errnoText(int value);

// systemErrorText of the calling thread's errno, read at once.
std::string errnoNow();

}  // namespace orvelo::base
