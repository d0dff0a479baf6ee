// Orvelo.exe (or a program playing it) started by a test, and its API on the fixed port.
#pragma once

#include <httplib.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "base/clock.hpp"
#include "base/windows_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::testing {

class Program {
 public:
  // Started in `workDir`, or in the test's own folder when it is empty.
  explicit Program(const std::filesystem::path& exe, const std::filesystem::path& workDir = {}) {
    std::wstring cmd = base::commandLine({exe.wstring()});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              workDir.empty() ? nullptr : workDir.c_str(), &si, &pi_) != 0;
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 9);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  // The exit code once it ended within about `seconds`; none while it still runs.
  std::optional<DWORD> exitWithin(int seconds) {
    for (int i = 0; i <= seconds * 10; ++i) {
      DWORD code = STILL_ACTIVE;
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0 &&
          GetExitCodeProcess(pi_.hProcess, &code)) {
        return code;
      }
      if (i < seconds * 10) base::sleepFor(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

inline httplib::Result get(const std::string& path, const httplib::Headers& headers) {
  httplib::Client c("127.0.0.1", app::kPort);
  c.set_connection_timeout(2, 0);
  return c.Get(path, headers);
}

inline httplib::Result post(const std::string& path, const httplib::Headers& headers,
                            const std::string& json) {
  httplib::Client c("127.0.0.1", app::kPort);
  c.set_connection_timeout(2, 0);
  return c.Post(path, headers, json, "application/json");
}

// The headers the API of the instance with `appData` wants: the marker, and the key proved
// from the user's secret, which the instance keeps in the data folder (waited for about 20 s).
inline httplib::Headers apiHeaders(const std::filesystem::path& appData) {
  const std::filesystem::path secretFile = appData / "Tandril" / "local.key";
  for (int i = 0; i < 200 && !std::filesystem::exists(secretFile); ++i) {
    base::sleepFor(std::chrono::milliseconds(100));
  }
  return {{"X-App", "orvl"}, {"X-App-Key", app::apiKey({app::kPort, slurp(secretFile)})}};
}

// True once /api/version answers 200 on the fixed port, within about 20 s.
inline bool answersOnThePort(const httplib::Headers& headers) {
  for (int i = 0; i < 200; ++i) {
    auto res = get("/api/version", headers);
    if (res && res->status == 200) return true;
    base::sleepFor(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace orvelo::testing
