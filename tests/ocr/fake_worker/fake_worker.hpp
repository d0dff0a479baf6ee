// The fake OCR worker's platform side (fake_worker_posix.cpp, fake_worker_windows.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelo::testing::fake_worker {

// The worker proper: its arguments in UTF-8, without the program's name.
int run(const std::vector<std::string>& args);

// Writes bytes to standard output as they are, unbuffered.
void writeOut(std::string_view bytes);
// An environment variable in UTF-8.
std::optional<std::string> envVar(const char* name);
// Ends the process at once, the way a crash or a kill from outside ends it.
[[noreturn]] void die();

}  // namespace orvelo::testing::fake_worker
