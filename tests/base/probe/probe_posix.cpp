// The child of the process tests: tells what it was started with.
//   probe echo ARG...  its folder, its arguments, the size of its input; exits with 3
//   probe fd N         whether descriptor N reached it open
//   probe nice         its scheduling niceness
// and the modes of probe.hpp.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/base/probe/probe.hpp"

void say(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void lingerForever() {
  for (;;) pause();
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (int shared = sharedMode({argv + 1, argv + argc}); shared >= 0) return shared;
  if (mode == "echo") {
    char cwd[4096];
    std::printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    size_t total = 0;
    char buf[4096];
    for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;) total += static_cast<size_t>(n);
    std::printf("in=%zu\n", total);
    std::fflush(stdout);
    std::fprintf(stderr, "err\n");
    return 3;
  }
  if (mode == "fd" && argc == 3) {
    std::printf(fcntl(std::atoi(argv[2]), F_GETFD) != -1 ? "open\n" : "closed\n");
    return 0;
  }
  if (mode == "nice") {
    std::printf("%d\n", getpriority(PRIO_PROCESS, 0));
    return 0;
  }
  return 2;
}
