/*
 * Gives the fake worker its POSIX side: main passes the arguments on unchanged, and output goes
 * straight to descriptor 1.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/ocr/fake_worker/fake_worker.hpp"

namespace orvelo::testing::fake_worker {

void writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::optional<std::string> envVar(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void die() {
  // SIGKILL cannot be caught or blocked, so the parent sees an end by signal rather than an exit
  // status.
  raise(SIGKILL);
  std::_Exit(137);
}

}  // namespace orvelo::testing::fake_worker

int main(int argc, char** argv) {
  return orvelo::testing::fake_worker::run(std::vector<std::string>(argv + 1, argv + argc));
}
