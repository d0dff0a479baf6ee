/*
 * Runs a program with pipes on its standard input and output, feeds it the input and gathers what
 * it prints, errors mixed in, with its exit code. One poll loop serves both pipes until the output
 * ends, and only then is the child waited for. Failing to start is an error result; a program that
 * starts and fails is a normal result with a nonzero code.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "schedule/schedule.hpp"

extern char** environ;

namespace orvelo::schedule {

namespace {
constexpr size_t kMaxOutput = 64 * 1024;
}

base::Result<CommandResult> runCommand(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::string_view input) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into words, so words must not change until the spawn is done.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec keeps the child from holding in[1] itself, which would hide the end of its
  // input; the dup2 copies below lose the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return {{}, base::Error("no se pudo iniciar " + program)};
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return {{}, base::Error("no se pudo iniciar " + program)};
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // With out[1] still open here, the read below would never see the end of the output.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return {{}, base::Error("no se pudo iniciar " + program + ": " + std::strerror(rc))};
  }

  // Input and output at once, so that neither side can block the other on a full pipe. A
  // child that stops reading early must not kill us with SIGPIPE.
  CommandResult res;
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write would wait for the whole input while the child waits for us to read.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  }
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  while (out[0] >= 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(fds, in[1] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) {
        close(out[0]);
        out[0] = -1;
      } else if (res.output.size() < kMaxOutput) {
        // Past the limit, output is still read but dropped, so the child does not stall on a full
        // pipe.
        res.output.append(buf, std::min(static_cast<size_t>(n), kMaxOutput - res.output.size()));
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  // A SIGPIPE raised meanwhile is dropped before the old mask comes back.
  timespec zero{0, 0};
  while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by signal 9 gives 137, as in a shell.
  res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {std::move(res), {}};
}

}  // namespace orvelo::schedule
