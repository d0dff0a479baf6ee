#include "base/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/path_text.hpp"

namespace {

// An inheritable handle made elsewhere in the program (another child's pipe, made at the
// same moment on another thread) must not reach this child. The probe signals the event of
// the handle value it is given; only a handle it really inherited is our event.
TEST(ProcessWindows, OnlyTheStandardHandlesReachAChild) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const std::string value = std::to_string(reinterpret_cast<uintptr_t>(event));
  auto r = orvelo::base::runWaited({orvelo::base::pathFromText(PROCESS_PROBE), {"event", value}});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

}  // namespace
