// What the reader asks of its platform (platform_posix.cpp, platform_windows.cpp); private
// to reader/.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace poppler {
class document;
}
namespace tesseract {
class TessBaseAPI;
}

namespace orvelo::reader {

// The processors this process may run on, which an affinity mask may make fewer than the
// machine has.
size_t usableCores();

// Set once at the worker's start: how the allocator keeps the memory of freed page images,
// and standard output as the protocol needs it.
void setUpWorkerProcess();

// Starts the engine on the Spanish model; false when the model cannot be had.
bool initSpanish(tesseract::TessBaseAPI& api);

// The FATAL line's text when initSpanish fails: what the user can do about it.
extern const char* const kNoSpanishModel;

// The program's arguments in UTF-8, argv[0] first (Windows hands main them in the ANSI code
// page, which cannot spell every folder name).
std::vector<std::string> workerArguments(int argc, char** argv);

// The PDF at `path` (UTF-8), or null when it cannot be opened.
poppler::document* openDocument(const std::string& path);

}  // namespace orvelo::reader
