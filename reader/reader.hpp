// The letter reader: the OCR worker, a program of its own (orvelo-ocr, orvelo-ocr.exe) that
// reads a list of letters with poppler and tesseract. The program carries it inside its one
// file, so that an update replaces both at once and the program itself never maps the OCR
// libraries; the OCR runner (ocr/) starts it and follows what it answers. A program that
// carries no reader (a test program, a tool) is its own reader: it runs workerMain when it
// is started with kWorkerMode.
#pragma once

#include <string>
#include <string_view>

namespace orvelo::reader {

// The reader's command line: `orvelo-ocr --ocr-worker LIST`, and the program's own worker
// mode, `orvelo --ocr-worker LIST`, which hands the list to its carried reader.
inline constexpr std::string_view kWorkerMode = "--ocr-worker";

// Reads every "PDF|TXT" line of listFile, writes each PDF's recognised text to its TXT
// (CR LF lines, "=====PAGE=====" after every page, at most 8 pages) and prints, one flushed
// line each: "LANG spa" once, then "OK <i>" or "ERR <i> <message>" in list order (i counts
// the non-empty list lines from 1), then "DONE". The PDFs are read several at once, one
// engine per thread. Returns 0 after DONE; 3 after "FATAL ..." when the engine cannot
// start (the Spanish language data is missing: the message names the package to
// install); 1 when the list file cannot be read (after "LANG", as the Windows script does).
int workerMain(const std::string& listFile);

}  // namespace orvelo::reader

namespace orvelo::embedded {
// The reader's program file, in the program that carries it (app/ embeds it); absent, a
// null function, in every other program.
[[gnu::weak]] std::string_view ocrWorker();
// Its SHA-256 in lowercase hexadecimal, beside it on Windows, which starts the reader from a
// copy on disk that it checks against this digest first.
[[gnu::weak]] std::string_view ocrWorkerDigest();
}  // namespace orvelo::embedded
