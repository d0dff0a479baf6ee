// The OCR runner: hands a list of PDFs to one OCR worker process and follows its line
// protocol on standard output ("LANG tag", "OK i", "ERR i message", "FATAL message",
// "DONE"). The worker writes each text file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace orvelo::ocr {

// One PDF to read and the text file the worker writes for it (replaced if present).
struct ocrJob {
  std::string PDF;
  std::string TXT;
};

// Position of a failed job in the list given to runOCR → the worker's message.
using OcrFailures = std::map<int64_t, std::string>;

struct OcrRun {
  OcrFailures failures;
  std::string language;  // the engine's language as the worker reported it
  base::Error err;       // the run as a whole could not work
};

// Reads every job with one worker process. `progress` is called on the caller's thread
// with the 1-based number of each list line the worker reports finished. A worker that
// stops part-way is no error once it reported its language or a failure: the jobs it never
// reached simply have neither a text file nor a failure entry. The temporary folder with
// the list is removed on every way out.
OcrRun runOCR(const std::vector<ocrJob>& jobs, const std::function<void(int64_t)>& progress);

// A started worker: its standard output and its end.
class OcrProcess {
 public:
  virtual ~OcrProcess() = default;
  // Up to `size` bytes of output; 0 once the output has ended or cannot be read.
  virtual size_t read(char* buffer, size_t size) = 0;
  // Waits for the process to end; a failure or a non-zero exit status is an error
  // ("exit status 3").
  virtual base::Error wait() = 0;
};

// Starts the platform's OCR worker on `listFile` (a file inside `tempFolder`), with its
// standard output on a pipe, standard error discarded and standard input empty.
base::Result<std::unique_ptr<OcrProcess>> startOCR(const std::filesystem::path& tempFolder,
                                                   const std::filesystem::path& listFile);

// Test seam: the program startOCR runs and the arguments put before the list file's path,
// instead of the platform's worker. An empty command restores the worker.
void setOcrCommand(std::vector<std::string> command);
const std::vector<std::string>& ocrCommand();

}  // namespace orvelo::ocr
