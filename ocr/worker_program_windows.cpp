// On Windows the worker mode is workerMain itself: the letters are read by the system's OCR.
#include "ocr/worker.hpp"
#include "ocr/worker_program.hpp"

namespace orvelo::ocr {

int runWorkerMode(const std::string& listFile) { return workerMain(listFile); }

}  // namespace orvelo::ocr
