// Child processes. Every program Orvelo starts and waits for, or leaves running, starts here,
// so that each child follows the same rules: no console window, only its standard handles
// inherited (never a socket of the page, a key file or another child's pipe), and a working
// folder and priority said at the start. One implementation per platform (process_posix.cpp,
// process_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvelo::base {

struct Launch {
  Launch(std::filesystem::path prog, std::vector<std::string> arguments = {})
      : program(std::move(prog)), args(std::move(arguments)) {}
  std::filesystem::path program;  // a full path; on POSIX a bare name is looked up on PATH
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path folder;   // its working folder; empty: this process's
  bool lowerPriority = false;     // below normal, for work nobody is waiting on
  bool errorsToo = true;          // standard error joins the output; false: it is dropped
};

struct Exited {
  int exitCode = -1;   // on POSIX 128 + the signal when a signal ended it
  std::string output;  // standard output and standard error, in order; the first 64 KiB, in
                       // UTF-8 (Windows console programs answer in the OEM code page)
};

// Runs the program with `input` on its standard input and waits for it. The error says it
// could not start, naming the program; how it ended is in the result.
Result<Exited> runWaited(const Launch& launch, std::string_view input = {});

// Starts `program` with `args` in `workDir` without waiting for it, its standard handles on
// the null device; the child outlives this process and never becomes a zombie of it.
Error startDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workDir);

}  // namespace orvelo::base
