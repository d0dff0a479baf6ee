// The POSIX worker is the reader the program carries inside its one file. It is started from
// a sealed in-memory copy, written nowhere on disk, tied to the program's life and below its
// priority when asked. Test programs and tools carry no worker: they are their own, in
// worker mode.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/process.hpp"
#include "ocr/ocr.hpp"
#include "ocr/runner.hpp"
#include "reader/reader.hpp"

namespace orvelo::ocr {

namespace {

constexpr const char* kWorkerEngine = "el lector de Orvelo";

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

base::Error startError(int e) {
  return base::Error(std::string("no se pudo iniciar el OCR: ") + std::strerror(e));
}

// The sealed image, closed when the start is over.
struct Image {
  int fd = -1;
  ~Image() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

base::Result<std::unique_ptr<OcrProcess>> startOCR(const std::filesystem::path&,
                                                   const std::filesystem::path& listFile) {
  std::vector<std::string> args = ocrCommand();
  const std::string engine = args.empty() ? kWorkerEngine : "";
  Image image;
  if (args.empty()) {
    args = {base::pathText(base::executablePath()), std::string(reader::kWorkerMode)};
    if (carriesWorker()) {
      image.fd = workerImage();
      if (image.fd < 0) return {nullptr, startError(errno)};
    }
  }
  args.push_back(base::pathText(listFile));
  return startWorker(args, ocrPriorityLowered(), engine, image.fd);
}

int runWorkerMode(const std::string& listFile) {
  errno = ENOENT;
  Image image;
  if (carriesWorker()) image.fd = workerImage();
  if (image.fd >= 0) {
    base::Launch launch(base::executablePath(), {std::string(reader::kWorkerMode), listFile});
    launch.image = image.fd;
    std::fprintf(stderr, "%s\n", base::runInPlace(launch).message().c_str());
    return 127;
  }
  std::fprintf(stderr, "%s\n", startError(errno).message().c_str());
  return 127;
}

}  // namespace orvelo::ocr
