#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/process.hpp"
#include "base/system_text.hpp"

extern char** environ;

namespace orvelo::base {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;

Error cannotStart(const std::filesystem::path& program, int err) {
  return Error("no se pudo iniciar " + program.string() + ": " +
               systemErrorText(std::error_code(err, std::generic_category())));
}

std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Input and output at once, so that neither side can block the other on a full pipe. A
// child that stops reading early must not kill us with SIGPIPE.
std::string exchange(int in, int out, std::string_view input) {
  std::string output;
  size_t written = 0;
  if (input.empty()) {
    close(in);
    in = -1;
  } else {
    // A blocking write would wait for the whole input while the child waits for us to read.
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
  }
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  while (out >= 0) {
    pollfd fds[2] = {{out, POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, in >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(in);
        in = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) {
        close(out);
        out = -1;
      } else if (output.size() < kMaxOutput) {
        output.append(buf, std::min(static_cast<size_t>(n), kMaxOutput - output.size()));
      }
    }
  }
  if (in >= 0) close(in);
  // A SIGPIPE raised meanwhile is dropped before the old mask comes back.
  timespec zero{0, 0};
  while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  return output;
}

}  // namespace

Result<Exited> runWaited(const Launch& launch, std::string_view input) {
  std::vector<std::string> words{launch.program.string()};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv = argvOf(words);

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {{}, cannotStart(launch.program, errno)};
  if (pipe2(out, O_CLOEXEC) != 0) {
    int e = errno;
    close(in[0]);
    close(in[1]);
    return {{}, cannotStart(launch.program, e)};
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (launch.errorsToo) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors opened without O_CLOEXEC elsewhere in the program (a library's, a
  // socket's) would otherwise reach the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::string folder = launch.folder.string();
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  pid_t pid = 0;
  int rc = launch.program.has_parent_path()
               ? posix_spawn(&pid, words[0].c_str(), &fa, nullptr, argv.data(), environ)
               : posix_spawnp(&pid, words[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return {{}, cannotStart(launch.program, rc)};
  }
  // Set from outside at once: what the child starts before this is rare and brief.
  if (launch.lowerPriority) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);

  Exited res;
  res.output = exchange(in[1], out[0], input);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {std::move(res), {}};
}

Error startDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workDir) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(words);
  std::string dir = workDir.string();

  // A pipe closed on exec tells the parent whether the grandchild's exec worked.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return cannotStart(program, errno);
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close(fds[0]);
    close(fds[1]);
    return cannotStart(program, e);
  }
  if (child == 0) {
    // The intermediate child exits at once so the grandchild is adopted by init and never
    // becomes a zombie of ours.
    close(fds[0]);
    setsid();
    if (fork() != 0) _exit(0);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    // Only the report pipe stays open past the standard handles, and it closes at exec.
    if (fds[1] != 3) {
      dup2(fds[1], 3);
      fcntl(3, F_SETFD, FD_CLOEXEC);
      fds[1] = 3;
    }
    closefrom(4);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      int e = errno;
      (void)!write(fds[1], &e, sizeof e);
      _exit(127);
    }
    execv(argv[0], argv.data());
    int e = errno;
    (void)!write(fds[1], &e, sizeof e);
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  int childErr = 0;
  ssize_t n = read(fds[0], &childErr, sizeof childErr);
  close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) return cannotStart(program, childErr);
  return {};
}

}  // namespace orvelo::base
