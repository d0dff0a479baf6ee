// Scripted stand-ins for the OCR worker: small shell scripts started exactly as the real
// worker is (list file as the last argument, output on a pipe).
#pragma once

#include <filesystem>
#include <string>

#include "ocr/runner.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::testing {

// Runs `script` (shell text) as the OCR worker for the guard's lifetime.
class FakeWorker {
 public:
  FakeWorker(const std::filesystem::path& folder, const std::string& script) {
    std::filesystem::path file = folder / "fake_worker.sh";
    spit(file, script);
    ocr::setOcrCommand({"/bin/sh", file.string()});
  }
  // Runs the copying worker of tests/data/ocr: each PDF's text is the file beside it with
  // ".ocr" in place of ".pdf"; a PDF without one fails with "sin texto".
  FakeWorker() { ocr::setOcrCommand({"/bin/sh", dataPath("ocr/copy_worker.sh").string()}); }
  ~FakeWorker() { ocr::setOcrCommand({}); }
  FakeWorker(const FakeWorker&) = delete;
  FakeWorker& operator=(const FakeWorker&) = delete;
};

}  // namespace orvelo::testing
