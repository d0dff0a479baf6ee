// The OCR worker: the same program started as `orvelo --ocr-worker LIST` reads the letters
// of a list file with poppler and tesseract and speaks the OCR line protocol on stdout.
#pragma once

#include <string>

namespace orvelo::ocr {

// Reads every "PDF|TXT" line of listFile, writes each PDF's recognised text to its TXT
// (CR LF lines, "=====PAGE=====" after every page, at most 8 pages) and prints, one flushed
// line each: "LANG spa" once, then "OK <i>" or "ERR <i> <message>" in list order (i counts
// the non-empty list lines from 1), then "DONE". The PDFs are read several at once, one
// engine per thread. Returns 0 after DONE; 3 after "FATAL ..." when the engine cannot
// start (the Spanish language data is missing: the message names the package to
// install); 1 when the list file cannot be read (after "LANG", as the Windows script does).
int workerMain(const std::string& listFile);

}  // namespace orvelo::ocr
