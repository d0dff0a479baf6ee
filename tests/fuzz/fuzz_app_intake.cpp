// Anyone on the machine can send the listener any bytes before the guard has seen a key:
// reading a head and a chunked body must take them in any pieces, and never hold more than
// the limits allow.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/request_intake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  constexpr size_t kHead = 512, kBody = 1024;
  // The first byte picks the piece size, so the same request also arrives split anew.
  const size_t piece = 1 + data[0] % 64;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  orvelo::app::RequestIntake intake(kHead, kBody);
  using State = orvelo::app::RequestIntake::State;
  State st = State::more;
  for (size_t at = 0; at < in.size() && st == State::more; at += piece) {
    st = intake.feed(in.substr(at, piece));
    if (intake.held() > kHead + kBody + piece) std::abort();
  }
  if (st == State::ready) {
    const std::string req = intake.take();
    if (req.find("\r\n\r\n") == std::string::npos) std::abort();
  }
  return 0;
}
