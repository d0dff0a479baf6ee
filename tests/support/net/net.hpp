// Loopback sockets for the tests and the helper programs they start, so that a helper can
// tell a test it has reached a point, and a test can wait for a helper to end, the same
// way on every platform. The platforms' socket calls differ only in net_posix.cpp and
// net_windows.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelo::testing::net {

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 on a port the system picks; kNoSocket on failure.
Socket listenLoopback(int& port);
Socket acceptOne(Socket listener);
Socket connectLoopback(int port);
bool sendAll(Socket s, std::string_view data);
// The number of bytes received, up to `size`; 0 once the peer has closed its end, -1 on an
// error (a receive past its limit among them).
ptrdiff_t receive(Socket s, char* buffer, size_t size);
void closeSocket(Socket s);
// Makes a receive that waits longer than `limit` give up as an error, so that a test whose
// peer never answers ends.
void limitReceive(Socket s, std::chrono::milliseconds limit);
// True when a receive would not wait: bytes, the peer's end or an error are there now.
bool readableNow(Socket s);

// A meeting point between a test and the helpers it starts. A helper connects to port()
// and sends one line; it may keep the connection open for as long as it lives, since the
// system closes it when the helper ends, however it ends.
class Rendezvous {
 public:
  Rendezvous();
  ~Rendezvous();
  Rendezvous(const Rendezvous&) = delete;
  Rendezvous& operator=(const Rendezvous&) = delete;

  int port() const { return port_; }
  // Waits for the next helper to connect and returns its line without the line end.
  std::string next();
  // Waits until the helper accepted last has closed its connection: it has ended, or let
  // go of it.
  void waitGone();
  // True when that helper has closed its connection already, without waiting.
  bool goneNow();

 private:
  Socket listener_ = kNoSocket;
  Socket peer_ = kNoSocket;
  int port_ = 0;
};

}  // namespace orvelo::testing::net
