// The fake OCR worker (tests/ocr/fake_worker) in the real worker's place: the runner starts
// it as it starts the real one, with the list file as its last argument and its output on
// a pipe, on every platform.
#pragma once

#include <string>
#include <vector>

#include "ocr/runner.hpp"

namespace orvelo::testing {

// Runs the fake worker with `commands` (see fake_worker/fake_worker.cpp) for the guard's
// lifetime; without commands it is the copying worker.
class FakeWorker {
 public:
  explicit FakeWorker(std::vector<std::string> commands = {"copy"}) {
    commands.insert(commands.begin(), FAKE_OCR_WORKER);
    ocr::setOcrCommand(std::move(commands));
  }
  ~FakeWorker() { ocr::setOcrCommand({}); }
  FakeWorker(const FakeWorker&) = delete;
  FakeWorker& operator=(const FakeWorker&) = delete;
};

}  // namespace orvelo::testing
