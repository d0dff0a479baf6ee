#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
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

// SIGPIPE held back on the calling thread while it writes to a child that may have stopped
// reading; one raised meanwhile is dropped before the old mask comes back.
class NoPipeSignal {
 public:
  NoPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoPipeSignal() {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoPipeSignal(const NoPipeSignal&) = delete;
  NoPipeSignal& operator=(const NoPipeSignal&) = delete;

 private:
  sigset_t pipe_, old_;
};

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
  NoPipeSignal quiet;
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
  return output;
}

// The niceness of lowered work: well below the page and the downloads, still ahead of idle
// batch work.
constexpr int kLowerPriority = 10;

// The file a bare program name runs, looked up on PATH as the shell would; the name itself
// when it is a path or is found nowhere (the exec then says why).
std::string onPath(const std::filesystem::path& program) {
  std::string name = program.string();
  if (program.has_parent_path()) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

void closeFd(FileHandle& fd) {
  if (fd >= 0) close(static_cast<int>(fd));
  fd = -1;
}

// What the child does between fork and exec, all of it prepared before the fork.
struct ChildPlan {
  const char* file = nullptr;  // the program's file, when there is no image
  int image = -1;
  char** argv = nullptr;
  const char* folder = nullptr;                  // null: this process's
  int in = -1, out = -1, err = -1, report = -1;  // out and err: -1 keeps this process's own
  bool tied = false, lower = false;
  pid_t parent = 0;
};

[[noreturn]] void failToStart(int report) {
  int e = errno;
  (void)!write(report, &e, sizeof e);
  _exit(127);
}

// Only system calls from the fork on: other threads of the parent may hold locks the child
// would wait on forever. A failure to start reaches the parent as its errno on the report
// pipe, which closes at a successful exec.
[[noreturn]] void becomeChild(const ChildPlan& p) {
  int report = p.report;
  auto fail = [&report] { failToStart(report); };
  // The parent ends with _Exit and no clean-up when it is told to quit: a tied child must
  // not outlive it, nor start at all when the parent is already gone.
  if (p.tied && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != p.parent)) fail();
  if (p.lower && getpriority(PRIO_PROCESS, 0) < kLowerPriority) {
    setpriority(PRIO_PROCESS, 0, kLowerPriority);
  }
  // Every descriptor the child keeps is first lifted clear of 0 to 4, so that none is
  // overwritten before it is put in place.
  int in = fcntl(p.in, F_DUPFD_CLOEXEC, 10);
  int out = p.out >= 0 ? fcntl(p.out, F_DUPFD_CLOEXEC, 10) : 1;
  int err = p.err >= 0 ? fcntl(p.err, F_DUPFD_CLOEXEC, 10) : 2;
  int image = p.image >= 0 ? fcntl(p.image, F_DUPFD_CLOEXEC, 10) : -1;
  int lifted = fcntl(p.report, F_DUPFD_CLOEXEC, 10);
  if (lifted < 0) fail();
  report = lifted;
  if (in < 0 || out < 0 || err < 0 || (p.image >= 0 && image < 0)) fail();
  if (dup2(report, 3) < 0 || fcntl(3, F_SETFD, FD_CLOEXEC) < 0) fail();
  report = 3;
  if (image >= 0 && (dup2(image, 4) < 0 || fcntl(4, F_SETFD, FD_CLOEXEC) < 0)) fail();
  if (dup2(in, 0) < 0 || (out != 1 && dup2(out, 1) < 0) || (err != 2 && dup2(err, 2) < 0)) {
    fail();
  }
  // Descriptors opened without O_CLOEXEC elsewhere in the program (a library's, a
  // socket's) never reach the child.
  closefrom(image >= 0 ? 5 : 4);
  if (p.folder && chdir(p.folder) != 0) fail();
  if (image >= 0) {
    fexecve(4, p.argv, environ);
  } else {
    execve(p.file, p.argv, environ);
  }
  failToStart(report);
}

}  // namespace

Error Ending::failure() const {
  if (signal != 0) {
    std::string name = strsignal(signal);
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(name[0]));
    return Error("signal: " + name);
  }
  if (exitCode != 0) return Error("exit status " + std::to_string(exitCode));
  return {};
}

Child::~Child() {
  if (process_ > 0) ignoreError(wait().err);
  closeFd(in_);
  closeFd(out_);
}

bool Child::write(std::string_view data) {
  if (in_ < 0) return false;
  NoPipeSignal quiet;
  while (!data.empty()) {
    ssize_t n = ::write(static_cast<int>(in_), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Child::closeInput() { closeFd(in_); }

size_t Child::read(char* buffer, size_t size) {
  while (out_ >= 0) {
    ssize_t n = ::read(static_cast<int>(out_), buffer, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return 0;
}

void Child::kill() {
  if (process_ > 0) ::kill(static_cast<pid_t>(process_), SIGKILL);
}

Result<Ending> Child::wait() {
  closeFd(in_);
  closeFd(out_);
  if (process_ <= 0) return {{}, Error("wait: no hay proceso")};
  int status = 0;
  pid_t got;
  do {
    got = waitpid(static_cast<pid_t>(process_), &status, 0);
  } while (got < 0 && errno == EINTR);
  process_ = 0;
  if (got < 0) return {{}, Error(std::string("wait: ") + std::strerror(errno))};
  Ending end;
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    end.exitCode = 128 + end.signal;
  } else {
    end.exitCode = WEXITSTATUS(status);
  }
  return {end, {}};
}

Result<Child> start(const Launch& launch) {
  std::vector<std::string> words{launch.program.string()};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv = argvOf(words);
  const std::string file = onPath(launch.program);
  const std::string folder = launch.folder.string();

  // Every descriptor made here closes at exec; the child puts its own in place.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
  int devnull = -1;
  auto closeAll = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], report[0], report[1], devnull}) {
      if (fd >= 0) close(fd);
    }
  };
  if (pipe2(in, O_CLOEXEC) != 0 || (!launch.ownOutput && pipe2(out, O_CLOEXEC) != 0) ||
      pipe2(report, O_CLOEXEC) != 0 ||
      (!launch.errorsToo && (devnull = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0)) {
    int e = errno;
    closeAll();
    return {{}, cannotStart(launch.program, e)};
  }
  ChildPlan plan;
  plan.file = file.c_str();
  plan.image = static_cast<int>(launch.image);
  plan.argv = argv.data();
  plan.folder = folder.empty() ? nullptr : folder.c_str();
  plan.in = in[0];
  plan.out = launch.ownOutput ? -1 : out[1];
  plan.err = !launch.errorsToo ? devnull : launch.ownOutput ? -1 : out[1];
  plan.report = report[1];
  plan.tied = launch.tiedToUs;
  plan.lower = launch.lowerPriority;
  plan.parent = getpid();
  pid_t pid = fork();
  if (pid == 0) becomeChild(plan);
  int forkErr = errno;
  Child child;
  child.in_ = in[1];
  child.out_ = out[0];
  in[1] = out[0] = -1;
  int childErr = 0;
  ssize_t got = -1;
  if (pid > 0) {
    close(report[1]);
    report[1] = -1;
    do {
      got = ::read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    child.process_ = pid;
  }
  closeAll();
  if (pid < 0) return {{}, cannotStart(launch.program, forkErr)};
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    ignoreError(child.wait().err);
    return {{}, cannotStart(launch.program, childErr)};
  }
  return {std::move(child), {}};
}

Error runInPlace(const Launch& launch) {
  std::vector<std::string> words{launch.program.string()};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv = argvOf(words);
  if (launch.image >= 0) {
    fexecve(static_cast<int>(launch.image), argv.data(), environ);
  } else {
    execve(onPath(launch.program).c_str(), argv.data(), environ);
  }
  return cannotStart(launch.program, errno);
}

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
  if (launch.lowerPriority) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kLowerPriority);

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
