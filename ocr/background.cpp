/*
 * Reads letters with OCR on one worker thread while further rows are still being offered. offer
 * queues each letter that has no cached text, run takes the queue in batches, and read passes a
 * batch to runOCR and moves the finished texts into place. The mutex guards the queue, the offered
 * set and the finishing flag, but not seen_ or the thread handle, so offer and finish must not run
 * at the same time.
 */
#include <algorithm>
#include <deque>
#include <set>
#include <thread>

#include "base/error.hpp"
#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "base/thread_safety.hpp"
#include "ocr/ocr.hpp"
#include "ocr/runner.hpp"
#include "ocr/text_cache.hpp"

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

// The worker writes beside the cached text under this suffix; only a read it reported
// finished is renamed into place, so a worker killed in the middle of writing (the Windows
// script writes its files in place) never leaves a text the cache would take as read.
constexpr std::string_view kPending = ".leyendo";

fs::path pendingPath(const fs::path& txt) {
  fs::path p = txt;
  p += base::pathFromText(std::string(kPending));
  return p;
}

}  // namespace

struct BackgroundReader::State {
  base::Mutex mu;
  base::CondVar wake;
  std::deque<ocrJob> queue GUARDED_BY(mu);
  // Paths stay here for good, so a letter whose reading failed is not queued again by this reader.
  std::set<std::string> offered GUARDED_BY(mu);
  bool finishing GUARDED_BY(mu) = false;
  OcrStop stop;
  std::thread thread;

  void run() {
    lowerOcrPriority();
    // hardware_concurrency may return 0, and a batch of none would loop without reading anything.
    const size_t batchSize = std::max(1u, std::thread::hardware_concurrency());
    for (;;) {
      std::vector<ocrJob> batch;
      {
        base::UniqueLock lock(mu);
        while (!finishing && queue.empty()) wake.wait(lock);
        // Checked before the queue, so jobs still waiting are dropped at the end.
        if (finishing) return;
        while (!queue.empty() && batch.size() < batchSize) {
          batch.push_back(std::move(queue.front()));
          queue.pop_front();
        }
      }
      // The lock is already released, so offer need not wait for the OCR.
      read(batch);
    }
  }

  void read(const std::vector<ocrJob>& batch) {
    std::vector<ocrJob> pending;
    for (const ocrJob& j : batch) {
      pending.push_back({j.PDF, base::pathText(pendingPath(base::pathFromText(j.TXT)))});
    }
    std::set<int64_t> reported;
    OcrRun run = runOCR(
        pending, [&](int64_t i) { reported.insert(i); }, &stop);
    for (size_t i = 0; i < batch.size(); ++i) {
      fs::path from = base::pathFromText(pending[i].TXT);
      // Finished jobs are reported counting from 1 but failures are keyed from 0: the first job
      // needs a 1 in reported and no 0 in failures.
      bool finished = reported.count(static_cast<int64_t>(i) + 1) > 0 &&
                      run.failures.count(static_cast<int64_t>(i)) == 0;
      if (finished && base::kindOf(from) == base::FolderEntry::Kind::file) {
        base::ignoreError(base::replaceFile(from, base::pathFromText(batch[i].TXT)));
      }
      base::removeFile(from);
    }
  }
};

BackgroundReader::BackgroundReader(fs::path accountFolder)
    : state_(std::make_unique<State>()), folder_(std::move(accountFolder)) {}

BackgroundReader::~BackgroundReader() {
  // Comes before finish, whose join would otherwise wait for the whole batch in hand.
  state_->stop.stop();
  finish();
}

void BackgroundReader::offer(const std::vector<download_log::DownloadRow>& rows) {
  std::vector<ocrJob> found;
  // Rows before seen_ are not looked at again, so each call must pass the same list, grown only at
  // its end.
  for (; seen_ < rows.size(); ++seen_) {
    const download_log::DownloadRow& row = rows[seen_];
    fs::path txt = letterText(folder_, row);
    if (txt.empty() || textCached(txt)) continue;
    found.push_back({row[download_log::kArchivo], base::pathText(txt)});
  }
  if (found.empty()) return;
  {
    base::MutexLock lock(state_->mu);
    if (state_->finishing) return;
    for (ocrJob& j : found) {
      if (state_->offered.insert(j.TXT).second) state_->queue.push_back(std::move(j));
    }
  }
  // Started with the first job, so a run without letters makes no thread. The raw pointer holds
  // because the destructor joins before state_ goes.
  if (!state_->thread.joinable()) state_->thread = std::thread([s = state_.get()] { s->run(); });
  state_->wake.notify_one();
}

void BackgroundReader::finish() {
  {
    base::MutexLock lock(state_->mu);
    state_->finishing = true;
  }
  state_->wake.notify_one();
  // A second call, as from the destructor, finds nothing to join.
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace orvelo::ocr
