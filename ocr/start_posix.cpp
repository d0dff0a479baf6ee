// The POSIX worker is this very program in its worker mode, so that an update replaces
// the whole program in one file. It is started with fork and exec rather than posix_spawn
// so that the child can tie its life to the program's and lower its own priority.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "ocr/runner.hpp"

extern char** environ;

namespace orvelo::ocr {

namespace {

class PosixProcess : public OcrProcess {
 public:
  PosixProcess(pid_t pid, int out) : pid_(pid), out_(out) {}
  ~PosixProcess() override {
    closeOutput();
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  size_t read(char* buffer, size_t size) override {
    while (out_ >= 0) {
      ssize_t n = ::read(out_, buffer, size);
      if (n > 0) return static_cast<size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    return 0;
  }

  void stop() override {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }

  base::Error wait() override {
    closeOutput();
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    pid_ = -1;
    if (got < 0) return base::Error(std::string("wait: ") + std::strerror(errno));
    if (WIFEXITED(status)) {
      if (WEXITSTATUS(status) == 0) return {};
      return base::Error("exit status " + std::to_string(WEXITSTATUS(status)));
    }
    if (WIFSIGNALED(status)) {
      std::string name = strsignal(WTERMSIG(status));
      if (!name.empty()) name[0] = static_cast<char>(std::tolower(name[0]));
      return base::Error("signal: " + name);
    }
    return base::Error("exit status " + std::to_string(status));
  }

 private:
  void closeOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  pid_t pid_;
  int out_;
};

// Tesseract's OpenMP threads slow the worker down many times over when it reads several
// pages at once, and the OpenMP runtime reads its limit only when it loads, so the limit
// has to be in the worker's environment from its first instruction.
std::vector<std::string> workerEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env.emplace_back(*e);
  }
  env.emplace_back("OMP_THREAD_LIMIT=1");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// The niceness of a worker that reads in the background: well below the page and the
// downloads, still ahead of idle batch work.
constexpr int kLowerPriority = 10;

// The child's side between fork and exec: only system calls, since the parent has other
// threads whose locks may be held. Reports a failure to start as its errno on `report`.
[[noreturn]] void becomeWorker(char** argv, char** envp, int out, int report, pid_t parent,
                               bool lower) {
  // The program ends with _Exit and no clean-up; the worker must not outlive it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  if (lower && getpriority(PRIO_PROCESS, 0) < kLowerPriority) {
    setpriority(PRIO_PROCESS, 0, kLowerPriority);
  }
  int in = open("/dev/null", O_RDONLY);
  int err = open("/dev/null", O_WRONLY);
  if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
    int e = errno;
    ssize_t ignored = write(report, &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  execve(argv[0], argv, envp);
  int e = errno;
  ssize_t ignored = write(report, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

base::Error startError(const std::string& what, int e) {
  return base::Error("no se pudo iniciar el OCR" + what + ": " + std::strerror(e));
}

}  // namespace

base::Result<std::unique_ptr<OcrProcess>> startOCR(const std::filesystem::path&,
                                                   const std::filesystem::path& listFile) {
  std::vector<std::string> args = ocrCommand();
  if (args.empty()) args = {base::pathText(base::executablePath()), "--ocr-worker"};
  args.push_back(base::pathText(listFile));
  std::vector<std::string> env = workerEnvironment();
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  int out[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {nullptr, startError("", errno)};
  if (pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    close(out[0]);
    close(out[1]);
    return {nullptr, startError("", e)};
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    becomeWorker(argv.data(), envp.data(), out[1], report[1], parent, ocrPriorityLowered());
  }
  int forkErr = errno;
  close(out[1]);
  close(report[1]);
  if (pid < 0) {
    close(out[0]);
    close(report[0]);
    return {nullptr, startError("", forkErr)};
  }
  // The report pipe closes at a successful exec; an errno on it means the child never
  // became the worker.
  int childErr = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &childErr, sizeof childErr);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {nullptr, startError(" " + args[0], childErr)};
  }
  return {std::make_unique<PosixProcess>(pid, out[0]), {}};
}

}  // namespace orvelo::ocr
