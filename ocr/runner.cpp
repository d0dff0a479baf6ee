/*
 * Runs one OCR worker and turns its output lines into an OcrRun. runOCR writes the job list to a
 * temporary folder, starts the worker and reads its pipe; handleLine collects what the lines say
 * in a ProtocolState, which becomes the result once the process has ended. The order matters: the
 * pipe is emptied before the wait, and OcrStop can reach the worker only while the pipe is being
 * read. OcrStop is shared with other threads under its mutex.
 */
#include "ocr/runner.hpp"

#include <random>
#include <string_view>
#include <system_error>

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/system_text.hpp"
#include "base/text.hpp"

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> commandOverride;
// Kept per thread, so a background thread that lowers its workers leaves those of other threads
// alone.
thread_local bool lowPriority = false;

constexpr size_t kFirstBuffer = 64 * 1024;
constexpr size_t kMaxLine = 1024 * 1024;

// The work folder of one call; it goes away with everything in it however the call ends.
class TempFolder {
 public:
  TempFolder() = default;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    base::removeFolder(path_);
  }

  base::Error create() {
    std::error_code ec;
    fs::path root = fs::temp_directory_path(ec);
    if (ec)
      return base::Error("no se pudo crear la carpeta temporal del OCR: " +
                         base::systemErrorText(ec));
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string suffix = std::to_string(rd()) + std::to_string(rd() % 1000);
      fs::path candidate = root / ("orvelo-ocr" + suffix);
      // create_directory returns false without an error when the folder is already there; then
      // another suffix is tried, so an existing folder is not reused.
      if (fs::create_directory(candidate, ec)) {
        path_ = candidate;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ec);
        return {};
      }
      if (ec) {
        return base::Error("no se pudo crear la carpeta temporal del OCR: " +
                           base::systemErrorText(ec));
      }
    }
    return base::Error("no se pudo crear la carpeta temporal del OCR");
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An optional sign and ASCII digits; anything else, or a number too large, reads as 0.
int64_t lineNumber(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return 0;
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    // Stops before the next step could overflow: up to this limit, n * 10 + 9 still fits in
    // int64_t. The test does not look at the digit, so the eight highest values of the type read
    // as 0 as well.
    if (n > (INT64_MAX - 9) / 10) return 0;
    n = n * 10 + (s[i] - '0');
  }
  return negative ? -n : n;
}

struct ProtocolState {
  size_t jobs;
  const std::function<void(int64_t)>& progress;
  OcrFailures failures;
  std::string language;
  std::string fatal;
  bool sawFatal = false;
};

// "ERR 2 no text" stores "no text" under position 1 and reports progress 2. A line that matches no
// branch, such as "DONE" or a keyword left bare by the trimming, is ignored.
void handleLine(std::string_view raw, ProtocolState& st) {
  std::string_view line = base::trimSpace(raw);
  if (line.starts_with("LANG ")) {
    st.language = line.substr(5);
  } else if (line.starts_with("FATAL ")) {
    st.fatal = line.substr(6);
    st.sawFatal = true;
  } else if (line.starts_with("OK ") || line.starts_with("ERR ")) {
    // keyword, number and rest, split at single spaces; the rest keeps its own spaces
    size_t first = line.find(' ');
    std::string_view keyword = line.substr(0, first);
    std::string_view afterKeyword = line.substr(first + 1);
    size_t second = afterKeyword.find(' ');
    std::string_view number = afterKeyword.substr(0, second);
    std::string_view rest =
        second == std::string_view::npos ? std::string_view() : afterKeyword.substr(second + 1);
    int64_t i = lineNumber(number);
    // A number beyond the list names no job: there is nothing to attach a failure to.
    if (keyword == "ERR" && i > 0 && static_cast<size_t>(i) <= st.jobs) {
      st.failures[i - 1] = rest.empty() ? std::string("error de OCR") : std::string(rest);
    }
    if (st.progress) st.progress(i);
  }
}

// Splits the output into lines as they arrive. A line that does not fit in kMaxLine bytes
// ends the reading; the caller drains the rest.
void readProtocol(OcrProcess& proc, ProtocolState& st) {
  // `scanned` marks the bytes already searched. If "OK 1\nOK" arrives and then " 2\n", the first
  // pass handles "OK 1" and keeps "OK" with scanned at 2; the second finds the line end at 4 and
  // handles "OK 2".
  std::string buf;
  buf.reserve(kFirstBuffer);
  std::vector<char> chunk(kFirstBuffer);
  size_t scanned = 0;
  for (;;) {
    size_t n = proc.read(chunk.data(), chunk.size());
    if (n == 0) break;
    buf.append(chunk.data(), n);
    size_t start = 0;
    for (;;) {
      size_t nl = buf.find('\n', scanned);
      if (nl == std::string::npos) break;
      if (nl - start >= kMaxLine) return;
      handleLine(std::string_view(buf).substr(start, nl - start), st);
      start = nl + 1;
      scanned = start;
    }
    buf.erase(0, start);
    scanned = buf.size();
    // An unfinished line this long ends the reading, which keeps the buffer below kMaxLine plus
    // one chunk.
    if (buf.size() >= kMaxLine) return;
  }
  if (!buf.empty()) handleLine(buf, st);
}

// A worker blocked on a full pipe would not end, and the wait after this would not return.
void drain(OcrProcess& proc) {
  std::vector<char> chunk(kFirstBuffer);
  while (proc.read(chunk.data(), chunk.size()) > 0) {
  }
}

}  // namespace

// Makes the running worker reachable by OcrStop::stop for as long as the worker's output is
// being read; the process is still unreaped then, so stopping it never hits another one.
struct OcrStopRegistration {
  OcrStopRegistration(OcrStop* stop, OcrProcess& proc) : stop_(stop) {
    if (!stop_) return;
    base::MutexLock lock(stop_->mu_);
    // A stop that came after runOCR's first check but before this point found no process to end,
    // so it is carried out here.
    if (stop_->stopped_) proc.stop();
    stop_->running_ = &proc;
  }
  ~OcrStopRegistration() {
    if (!stop_) return;
    base::MutexLock lock(stop_->mu_);
    stop_->running_ = nullptr;
  }
  OcrStopRegistration(const OcrStopRegistration&) = delete;
  OcrStopRegistration& operator=(const OcrStopRegistration&) = delete;

 private:
  OcrStop* stop_;
};

void OcrStop::stop() {
  base::MutexLock lock(mu_);
  stopped_ = true;
  // Done under the lock, so the registration cannot end, and the process object cannot go away, in
  // the middle of the call.
  if (running_) running_->stop();
}

bool OcrStop::stopped() {
  base::MutexLock lock(mu_);
  return stopped_;
}

base::Error OcrProcess::wait() {
  auto [end, err] = child_.wait();
  return err ? err : end.failure();
}

base::Result<std::unique_ptr<OcrProcess>> startWorker(const std::vector<std::string>& args,
                                                      bool lower, std::string engine,
                                                      base::FileHandle image) {
  base::Launch launch(base::pathFromText(args[0]), {args.begin() + 1, args.end()});
  launch.errorsToo = false;
  launch.tiedToUs = true;
  launch.lowerPriority = lower;
  launch.image = image;
  auto [child, err] = base::start(launch);
  if (err) return {nullptr, err};
  child.closeInput();
  return {std::make_unique<OcrProcess>(std::move(child), std::move(engine)), {}};
}

void lowerOcrPriority() { lowPriority = true; }
bool ocrPriorityLowered() { return lowPriority; }

void setOcrCommand(std::vector<std::string> command) { commandOverride = std::move(command); }
const std::vector<std::string>& ocrCommand() { return commandOverride; }

OcrRun runOCR(const std::vector<ocrJob>& jobs, const std::function<void(int64_t)>& progress,
              OcrStop* stop) {
  OcrRun run;
  if (jobs.empty()) return run;
  if (stop && stop->stopped()) {
    run.err = base::Error("la lectura de los oficios se interrumpió");
    return run;
  }

  // Declared before the process, so it is destroyed after it and the list file stays while the
  // worker may read it.
  TempFolder temp;
  if (base::Error err = temp.create()) {
    run.err = err;
    return run;
  }

  std::string list;
  for (const ocrJob& job : jobs) {
    base::ignoreError(base::makeDirs(base::pathFromText(job.TXT).parent_path()));
    // One line per job in the same order: line i is job i - 1, which is how the worker's numbers
    // find their way back.
    list += job.PDF + "|" + job.TXT + "\n";
  }
  fs::path listFile = temp.path() / "lista.txt";
  if (base::Error err = base::writeFileAtomic(listFile, list)) {
    run.err = err;
    return run;
  }

  auto [proc, startErr] = startOCR(temp.path(), listFile);
  if (startErr) {
    run.err = startErr;
    return run;
  }

  ProtocolState st{jobs.size(), progress, {}, {}, {}};
  {
    // The inner scope ends the registration before the wait below reaps the process.
    OcrStopRegistration registered(stop, *proc);
    readProtocol(*proc, st);
    drain(*proc);
  }
  base::Error waitErr = proc->wait();

  run.failures = std::move(st.failures);
  run.language = std::move(st.language);
  run.engine = proc->engine();
  // A FATAL message wins over the exit status, and counts even when other letters were read or
  // failed.
  if (st.sawFatal) {
    run.err = base::Error(st.fatal);
  } else if (waitErr && run.failures.empty() && run.language.empty()) {
    run.err = base::Error("no se pudo ejecutar el OCR de Windows: " + base::errorText(waitErr));
  }
  return run;
}

}  // namespace orvelo::ocr
