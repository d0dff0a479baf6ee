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
#include "base/process.hpp"
#include "base/thread_safety.hpp"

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
  std::string engine;    // which engine read, as the log names it; empty for a test's stand-in
  base::Error err;       // the run as a whole could not work
};

class OcrProcess;

// Lets another thread cut runOCR short: stop() ends the worker of the call that runs now
// and keeps any later call from starting one. The cut-short call returns what the worker
// had reported until then.
class OcrStop {
 public:
  void stop();
  bool stopped();

 private:
  friend struct OcrStopRegistration;
  base::Mutex mu_;
  bool stopped_ GUARDED_BY(mu_) = false;
  OcrProcess* running_ GUARDED_BY(mu_) = nullptr;
};

// Reads every job with one worker process. `progress` is called on the caller's thread
// with the 1-based number of each list line the worker reports finished. A worker that
// stops part-way is no error once it reported its language or a failure: the jobs it never
// reached simply have neither a text file nor a failure entry. The temporary folder with
// the list is removed on every way out.
// With `stop`, another thread can end the call early (OcrStop); a call stopped before it
// starts the worker starts none and returns an error.
OcrRun runOCR(const std::vector<ocrJob>& jobs, const std::function<void(int64_t)>& progress,
              OcrStop* stop = nullptr);

// A started worker: its standard output and its end.
class OcrProcess {
 public:
  OcrProcess(base::Child child, std::string engine)
      : child_(std::move(child)), engine_(std::move(engine)) {}
  // Up to `size` bytes of output; 0 once the output has ended or cannot be read.
  size_t read(char* buffer, size_t size) { return child_.read(buffer, size); }
  // Waits for the process to end; a failure or a non-zero exit status is an error
  // ("exit status 3", "signal: killed").
  base::Error wait();
  // Ends the process now, from any thread, while another may be blocked in read();
  // read() then returns 0.
  void stop() { child_.kill(); }
  // Which engine reads, as the log names it ("el lector de Orvelo", "el OCR de Windows").
  const std::string& engine() const { return engine_; }

 private:
  base::Child child_;
  std::string engine_;
};

// Starts `args` (the program first) as a worker: hidden, tied to the program's life, its
// input ended, its standard error dropped, below the program's priority when `lower`, from
// the open `image` of the program when one is given. `engine` names it in the log.
base::Result<std::unique_ptr<OcrProcess>> startWorker(const std::vector<std::string>& args,
                                                      bool lower, std::string engine,
                                                      base::FileHandle image = -1);

// Starts the platform's OCR worker on `listFile` (a file inside `tempFolder`), with its
// standard output on a pipe, standard error discarded and standard input empty.
base::Result<std::unique_ptr<OcrProcess>> startOCR(const std::filesystem::path& tempFolder,
                                                   const std::filesystem::path& listFile);

// Workers started from the calling thread from now on run below the program's priority,
// so that the page and the downloads never wait for them; the platform's startOCR
// honours it.
void lowerOcrPriority();
bool ocrPriorityLowered();

// Test seam: the program startOCR runs and the arguments put before the list file's path,
// instead of the platform's worker. An empty command restores the worker.
void setOcrCommand(std::vector<std::string> command);
const std::vector<std::string>& ocrCommand();

}  // namespace orvelo::ocr
