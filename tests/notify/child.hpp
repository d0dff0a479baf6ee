// A helper process of a test (a mail server, a bus, a stand-in service): started with its
// output on a pipe, its first line read as its "ready" answer, ended by its id at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvelo::testing {

class Child {
 public:
  // Starts `argv` with the test's environment; `ready` is its first output line ("" when it
  // ended without one).
  explicit Child(std::vector<std::string> argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  const std::string& ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string ready_;
};

}  // namespace orvelo::testing
