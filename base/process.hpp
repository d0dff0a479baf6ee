// Child processes. Every program Orvelo starts and waits for, runs beside itself or leaves
// running, starts here, so that each child follows the same rules: no console window, only
// its standard handles inherited (never a socket of the page, a key file or another child's
// pipe), and a working folder and priority said at the start. One implementation per
// platform (process_posix.cpp, process_windows.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/file_platform.hpp"

namespace orvelo::base {

struct Launch {
  Launch(std::filesystem::path prog, std::vector<std::string> arguments = {})
      : program(std::move(prog)), args(std::move(arguments)) {}
  std::filesystem::path program;  // a full path; on POSIX a bare name is looked up on PATH
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path folder;   // its working folder; empty: this process's
  bool lowerPriority = false;     // below normal, for work nobody is waiting on
  bool errorsToo = true;          // standard error joins the output; false: it is dropped
  // What start() alone honours:
  // The child ends when this process ends, however it ends (Windows: a job object that
  // closes with the process; POSIX: a signal when the starting thread ends, so the thread
  // that starts the child must be the one that waits for it).
  bool tiedToUs = false;
  // Its standard output, and with errorsToo its standard error, are this process's own
  // instead of the pipe read().
  bool ownOutput = false;
  // POSIX: an open file of the program, run instead of the file `program` names, so that
  // what runs is exactly what was written and sealed there (an in-memory copy); `program`
  // is then only its name in messages and in argv[0]. Windows starts programs from paths
  // only: the caller holds the file against writers until start() returns.
  FileHandle image = -1;
};

struct Exited {
  int exitCode = -1;   // on POSIX 128 + the signal when a signal ended it
  std::string output;  // standard output and standard error, in order; the first 64 KiB, in
                       // UTF-8 (Windows console programs answer in the OEM code page)
};

// Runs the program with `input` on its standard input and waits for it. The error says it
// could not start, naming the program; how it ended is in the result.
Result<Exited> runWaited(const Launch& launch, std::string_view input = {});

// How a child ended.
struct Ending {
  int exitCode = -1;  // on POSIX 128 + the signal when a signal ended it
  int signal = 0;     // POSIX: the signal that ended it; 0 when it exited
  // Nothing when it exited with 0; otherwise "exit status N" or "signal: killed".
  Error failure() const;
};

// A child that runs beside this process: the caller writes its standard input and reads its
// standard output as they go.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept { swap(other); }
  Child& operator=(Child&& other) noexcept {
    swap(other);
    return *this;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Closes both pipes and waits for the child, which never becomes a zombie of ours.
  ~Child();

  // Writes all of `data` to its standard input; false once it no longer reads. A child
  // that stops reading never ends this process with SIGPIPE.
  bool write(std::string_view data);
  // Ends its standard input: it reads the end of it.
  void closeInput();
  // Up to `size` bytes of its output as they come; 0 once the output has ended, or with
  // ownOutput.
  size_t read(char* buffer, size_t size);
  // Ends the child now, from any thread, also while another is blocked in read(), which
  // then returns 0; not once wait() has begun.
  void kill();
  // Closes both pipes, then waits for the child to end.
  Result<Ending> wait();

 private:
  friend Result<Child> start(const Launch& launch);
  void swap(Child& other) noexcept {
    std::swap(process_, other.process_);
    std::swap(in_, other.in_);
    std::swap(out_, other.out_);
  }
  intptr_t process_ = 0;  // POSIX: its process id; Windows: its process handle; 0: none
  FileHandle in_ = -1;    // the write end of its standard input
  FileHandle out_ = -1;   // the read end of its standard output
};

// Starts the program beside this process, hidden, its standard input and output on pipes
// (standard error as errorsToo says: joined to the output, or dropped). The error says it
// could not start, naming the program.
Result<Child> start(const Launch& launch);

// Runs the program in this process's place, on this process's standard output and error, and
// ends this process with its exit code: POSIX replaces this process by it (exec, standard
// input kept); Windows, which cannot, starts it tied to this process, its input ended, and
// waits for it. Returns only when the program cannot start, with the reason.
Error runInPlace(const Launch& launch);

// Starts `program` with `args` in `workDir` without waiting for it, its standard handles on
// the null device; the child outlives this process and never becomes a zombie of it.
Error startDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workDir);

}  // namespace orvelo::base
