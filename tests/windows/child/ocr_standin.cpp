// Stands in for the PowerShell OCR script, which Wine cannot run: the same line protocol
// on standard output, over the same list file ("PDF|TXT" lines, UTF-8). Each PDF "reads"
// as its own first line; anything else fails as the script reports it. Before anything,
// it checks that the embedded script was written beside the list as PowerShell needs it.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string slurp(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return in ? s.str() : std::string();
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring list = argv[argc - 1];
  std::wstring folder = list.substr(0, list.find_last_of(L"\\/") + 1);
  if (slurp(folder + L"ocr.ps1").rfind("\xEF\xBB\xBF# Orvelo OCR", 0) != 0) {
    say("FATAL falta el guion de OCR");
    return 3;
  }
  say("LANG es-MX");
  std::istringstream lines(slurp(list));
  std::string entry;
  int i = 0;
  while (std::getline(lines, entry)) {
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (entry.empty()) continue;
    ++i;
    size_t bar = entry.find('|');
    std::string pdf = slurp(wide(entry.substr(0, bar)));
    if (bar == std::string::npos || pdf.rfind("%PDF", 0) != 0) {
      say("ERR " + std::to_string(i) + " no es un PDF valido");
      continue;
    }
    std::ofstream txt(wide(entry.substr(bar + 1)).c_str(), std::ios::binary);
    txt << pdf.substr(0, pdf.find('\n'));
    say("OK " + std::to_string(i));
  }
  say("DONE");
  return 0;
}
