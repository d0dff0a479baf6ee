// The POSIX worker is this very program in its worker mode, so that an update replaces
// the whole program in one file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

}  // namespace

base::Result<std::unique_ptr<OcrProcess>> startOCR(const std::filesystem::path&,
                                                   const std::filesystem::path& listFile) {
  std::vector<std::string> args = ocrCommand();
  if (args.empty()) args = {base::pathText(base::executablePath()), "--ocr-worker"};
  args.push_back(base::pathText(listFile));
  std::vector<std::string> env = workerEnvironment();
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return {nullptr,
            base::Error(std::string("no se pudo iniciar el OCR: ") + std::strerror(errno))};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {nullptr,
            base::Error("no se pudo iniciar el OCR " + args[0] + ": " + std::strerror(rc))};
  }
  return {std::make_unique<PosixProcess>(pid, fds[0]), {}};
}

}  // namespace orvelo::ocr
