#include "base/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/path_text.hpp"

namespace {

using orvelo::base::Launch;

const std::filesystem::path kProbe = orvelo::base::pathFromText(PROCESS_PROBE);

// What the probe answers, run waited or beside us (its output on a pipe, or, with
// ownOutput, on this process's own: then only its exit code tells).
struct Way {
  const char* name;
  bool waited;
  bool ownOutput;
};
const Way kWays[] = {
    {"waited", true, false}, {"started", false, false}, {"own output", false, true}};

struct Answer {
  int exitCode = -1;
  std::string output;
};

Answer ask(const Way& way, Launch l) {
  Answer a;
  if (way.waited) {
    auto r = orvelo::base::runWaited(l);
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    return {r.value.exitCode, r.value.output};
  }
  l.ownOutput = way.ownOutput;
  l.tiedToUs = way.ownOutput;
  auto [child, err] = orvelo::base::start(l);
  EXPECT_TRUE(err.ok()) << err.message();
  char buf[256];
  while (size_t n = child.read(buf, sizeof buf)) a.output.append(buf, n);
  auto [end, waitErr] = child.wait();
  EXPECT_TRUE(waitErr.ok()) << waitErr.message();
  a.exitCode = end.exitCode;
  return a;
}

// An inheritable handle made elsewhere in the program (another child's pipe, made at the
// same moment on another thread) must not reach a child, however it starts. The probe
// signals the event of the handle value it is given; only a handle it really inherited is
// our event.
TEST(ProcessWindows, OnlyTheStandardHandlesReachAChild) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const std::string value = std::to_string(reinterpret_cast<uintptr_t>(event));
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    EXPECT_EQ(ask(way, {kProbe, {"event", value}}).exitCode, 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  CloseHandle(event);
}

TEST(ProcessWindows, NoChildShowsAWindow) {
  for (const Way& way : kWays) {
    if (way.ownOutput) continue;
    SCOPED_TRACE(way.name);
    EXPECT_EQ(ask(way, {kProbe, {"window"}}).output, "hidden\n");
  }
}

}  // namespace
