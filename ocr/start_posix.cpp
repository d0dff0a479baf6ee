// The POSIX worker is a program of its own that the program carries inside its one file, so
// that an update replaces both at once and the program itself never maps the OCR libraries.
// It is started from a sealed in-memory copy, written nowhere on disk, with fork and exec
// rather than posix_spawn so that the child can tie its life to the program's and lower its
// own priority. Test programs and tools carry no worker: they are their own, in worker mode.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "ocr/runner.hpp"
#include "ocr/worker_program.hpp"
#include "reader/reader.hpp"

extern char** environ;

namespace orvelo::ocr {

namespace {

class PosixProcess : public OcrProcess {
 public:
  PosixProcess(pid_t pid, int out, std::string engine)
      : pid_(pid), out_(out), engine_(std::move(engine)) {}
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

  std::string engine() const override { return engine_; }

 private:
  void closeOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  pid_t pid_;
  int out_;
  std::string engine_;
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

bool carriesWorker() { return &embedded::ocrWorker != nullptr; }

// Hands the pages of the carried copy that the last read brought in back to the system: the
// program starts workers now and then, and between them they are only dead weight.
void releasePages(std::string_view image) {
  auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<uintptr_t>(image.data()) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<uintptr_t>(image.data()) + image.size()) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// A sealed in-memory file holding the carried worker, closed at exec; -1 with errno set.
// Sealed, it cannot change between the copy and the start.
int workerImage() {
  std::string_view image = embedded::ocrWorker();
  int fd = memfd_create("orvelo-ocr", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < image.size()) {
    ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      close(fd);
      errno = e;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  releasePages(image);
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The niceness of a worker that reads in the background: well below the page and the
// downloads, still ahead of idle batch work.
constexpr int kLowerPriority = 10;

// The child's side between fork and exec: only system calls, since the parent has other
// threads whose locks may be held. Runs `image` when it is a file descriptor, else argv[0].
// Reports a failure to start as its errno on `report`.
[[noreturn]] void becomeWorker(int image, char** argv, char** envp, int out, int report,
                               pid_t parent, bool lower) {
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
  if (image >= 0) {
    fexecve(image, argv, envp);
  } else {
    execve(argv[0], argv, envp);
  }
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
  int image = -1;
  const std::string engine = args.empty() ? "el lector de Orvelo" : "";
  if (args.empty()) {
    args = {base::pathText(base::executablePath()), "--ocr-worker"};
    if (carriesWorker()) {
      image = workerImage();
      if (image < 0) return {nullptr, startError("", errno)};
    }
  }
  args.push_back(base::pathText(listFile));
  std::vector<char*> argv = pointers(args);

  int out[2] = {-1, -1}, report[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    if (out[0] >= 0) {
      close(out[0]);
      close(out[1]);
    }
    if (image >= 0) close(image);
    return {nullptr, startError("", e)};
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    becomeWorker(image, argv.data(), environ, out[1], report[1], parent, ocrPriorityLowered());
  }
  int forkErr = errno;
  if (image >= 0) close(image);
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
  return {std::make_unique<PosixProcess>(pid, out[0], engine), {}};
}

int runWorkerMode(const std::string& listFile) {
  std::vector<std::string> args = {base::pathText(base::executablePath()), "--ocr-worker",
                                   listFile};
  std::vector<char*> argv = pointers(args);
  errno = ENOENT;
  int image = carriesWorker() ? workerImage() : -1;
  if (image >= 0) fexecve(image, argv.data(), environ);
  std::fprintf(stderr, "%s\n", startError("", errno).message().c_str());
  return 127;
}

}  // namespace orvelo::ocr
