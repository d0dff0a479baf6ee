// The program's worker mode, `orvelo --ocr-worker LIST` (see worker.hpp for what the worker
// does). On POSIX the worker is a program of its own that this one carries inside its file:
// the program at work or at rest never maps the OCR libraries, and an update still replaces
// one file.
#pragma once

#include <string>

namespace orvelo::ocr {

// Runs the worker on listFile in this process's place, with its exit status. On POSIX the
// carried worker replaces this process; this returns only when it cannot be started (127,
// the reason on standard error).
int runWorkerMode(const std::string& listFile);

}  // namespace orvelo::ocr
