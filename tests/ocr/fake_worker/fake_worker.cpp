// A stand-in for the OCR worker, built for every platform and started by the runner where
// the real worker would be: its arguments are commands, run in order, and the last one is
// the list file ("PDF|TXT" lines, UTF-8) the runner hands over.
//   put TEXT        writes TEXT, with \n, \r, \t and \\ read as in C
//   fill N C        writes the character C N times
//   touch FILE      creates FILE
//   seen FILE       writes the list to FILE, the name of its folder to FILE.dir, and the
//                   access bits of the list and the folder, in octal, to FILE.mode and
//                   FILE.dirmode
//   write N FILE    copies FILE to the text file of the list's Nth line
//   copy            the copying worker: "LANG es-MX", then for each line the text of X.pdf
//                   is X.ocr beside it, or X.txt in the folder OCR_TEXTS when that is set
//                   ("OK i", or "ERR i sin texto"); "DONE". Each PDF is added to the file
//                   OCR_TRACE names, when set.
//   tell PORT TEXT  sends the line TEXT to a test's loopback port
//   hold PORT TEXT  the same, and keeps the connection open until the worker ends
//   hang            waits until it is ended from outside
//   die             ends itself abruptly
//   exit N          exits with status N
#include "tests/ocr/fake_worker/fake_worker.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "base/path_text.hpp"
#include "tests/support/net/net.hpp"

namespace orvelo::testing::fake_worker {

namespace {

namespace fs = std::filesystem;
using base::pathFromText;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool spit(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
  out.close();
  return static_cast<bool>(out);
}

std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// The list's lines as PDF and text file, blank lines left out.
std::vector<std::pair<std::string, std::string>> readList(const fs::path& list) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(slurp(list));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    size_t bar = line.find('|');
    out.emplace_back(line.substr(0, bar), bar == std::string::npos ? "" : line.substr(bar + 1));
  }
  return out;
}

std::string octalMode(const fs::path& p) {
  std::error_code ec;
  auto bits = static_cast<unsigned>(fs::status(p, ec).permissions() & fs::perms::all);
  char text[8];
  std::snprintf(text, sizeof text, "%o", bits);
  return text;
}

void say(const std::string& line) { writeOut(line + "\n"); }

void copyAll(const fs::path& list) {
  say("LANG es-MX");
  std::optional<std::string> texts = envVar("OCR_TEXTS");
  std::optional<std::string> trace = envVar("OCR_TRACE");
  int i = 0;
  for (const auto& [pdf, txt] : readList(list)) {
    ++i;
    if (trace) {
      std::ofstream(pathFromText(*trace), std::ios::binary | std::ios::app) << pdf << "\n";
    }
    fs::path source = pathFromText(pdf);
    source = texts ? pathFromText(*texts) / source.filename().replace_extension(".txt")
                   : source.replace_extension(".ocr");
    std::error_code ec;
    // Read and written whole: MinGW's copy_file does not replace a file that exists.
    bool copied = fs::is_regular_file(source, ec) && spit(pathFromText(txt), slurp(source));
    say(copied ? "OK " + std::to_string(i) : "ERR " + std::to_string(i) + " sin texto");
  }
  say("DONE");
}

// Splits "PORT TEXT".
std::pair<int, std::string> portAndText(const std::string& rest) {
  size_t space = rest.find(' ');
  return {std::stoi(rest.substr(0, space)),
          space == std::string::npos ? "" : rest.substr(space + 1)};
}

}  // namespace

int run(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  const fs::path list = pathFromText(args.back());
  std::vector<net::Socket> held;
  for (size_t a = 0; a + 1 < args.size(); ++a) {
    const std::string& command = args[a];
    size_t space = command.find(' ');
    const std::string word = command.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : command.substr(space + 1);
    if (word == "put") {
      writeOut(unescape(rest));
    } else if (word == "fill") {
      size_t count = std::stoul(rest.substr(0, rest.find(' ')));
      writeOut(std::string(count, rest.back()));
    } else if (word == "touch") {
      spit(pathFromText(rest), "");
    } else if (word == "seen") {
      spit(pathFromText(rest), slurp(list));
      spit(pathFromText(rest + ".dir"), base::pathText(list.parent_path().filename()));
      spit(pathFromText(rest + ".mode"), octalMode(list));
      spit(pathFromText(rest + ".dirmode"), octalMode(list.parent_path()));
    } else if (word == "write") {
      size_t n = std::stoul(rest.substr(0, rest.find(' ')));
      auto entries = readList(list);
      if (n >= 1 && n <= entries.size()) {
        spit(pathFromText(entries[n - 1].second),
             slurp(pathFromText(rest.substr(rest.find(' ') + 1))));
      }
    } else if (word == "copy") {
      copyAll(list);
    } else if (word == "tell" || word == "hold") {
      auto [port, text] = portAndText(rest);
      net::Socket s = net::connectLoopback(port);
      if (s == net::kNoSocket || !net::sendAll(s, text + "\n")) return 5;
      if (word == "tell") {
        net::closeSocket(s);
      } else {
        held.push_back(s);
      }
    } else if (word == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (word == "die") {
      die();
    } else if (word == "exit") {
      return std::stoi(rest);
    } else {
      say("FATAL orden desconocida del trabajador de prueba: " + command);
      return 2;
    }
  }
  return 0;
}

}  // namespace orvelo::testing::fake_worker
