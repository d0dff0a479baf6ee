// The extraction run: reads the account's letters about blocked persons (from the text
// cache, or with OCR when they have no text yet), parses them and writes the run extract
// and the accumulated extract in the account folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/progress.hpp"
#include "download_log/download_log.hpp"
// The extracts' files, which the desk and the screening read too.
#include "ocr/extract_csv.hpp"

namespace orvelo::ocr {

struct ExtractResult {
  int64_t count = 0;     // rows written to the run extract
  bool written = false;  // the run extract is on disk
  std::string problem;   // empty, or one message for the job's problem lines
};

// Selects the letters among `rows`, brings their texts up to date, parses them and writes
// "Extracto de oficios <runStamp>.csv" and "Extracto de oficios (acumulado).csv" in
// `accountFolder`. Fills the "Nombre en el oficio" column of the rows it reads. OCR reads
// are added to the job's Total and Done through `report`, and its failures become log
// lines there. Never fails as a whole: what went wrong is in `problem` and the log.
ExtractResult extractRows(const std::filesystem::path& accountFolder, const std::string& runStamp,
                          std::vector<download_log::DownloadRow>& rows,
                          const base::Reporter& report);

// The letters of the account already on disk that the worker never finished reading, as the
// download logs of earlier runs («Bitacora *.csv» in `accountFolder`) list them, leaving out
// those among `runRows`. A run that extracts reads them too: letters downloaded while
// extraction was off, or whose reading failed, are not left unread for good.
std::vector<download_log::DownloadRow> unreadEarlierLetters(
    const std::filesystem::path& accountFolder,
    const std::vector<download_log::DownloadRow>& runRows);

// Reads, while the job still downloads, the letters the extraction run will select into its
// text cache, so that extractRows finds their texts ready and reads only what is left. The
// worker runs below the program's priority, one batch at a time of at most as many letters
// as there are cores. Only a text the worker reported finished reaches the cache: a read
// that fails or is cut short leaves no file there, and extractRows reads that letter again.
// Nothing of it runs once the reader is gone, and no worker outlives the program.
class BackgroundReader {
 public:
  explicit BackgroundReader(std::filesystem::path accountFolder);
  // Cuts short whatever is being read, keeping the texts already finished.
  ~BackgroundReader();
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;

  // Queues the letters among the rows added to `rows` since the previous call (the job's
  // growing list of download rows), skipping those with a cached text.
  void offer(const std::vector<download_log::DownloadRow>& rows);
  // Waits for the letters being read now; those not started are left to extractRows, which
  // then reads them with the job's progress.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::filesystem::path folder_;
  size_t seen_ = 0;  // rows of the job's list already looked at
};

// The program's worker mode, `orvelo --ocr-worker LIST` (reader/reader.hpp says what the
// worker does). On POSIX the worker is a program of its own that this one carries inside
// its file: the program at work or at rest never maps the OCR libraries, and an update
// still replaces one file. Runs the worker on listFile in this process's place, with its
// exit status. On POSIX the carried worker replaces this process; this returns only when it
// cannot be started (127, the reason on standard error).
int runWorkerMode(const std::string& listFile);

}  // namespace orvelo::ocr
