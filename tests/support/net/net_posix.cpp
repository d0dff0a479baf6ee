/*
 * Wraps POSIX calls on loopback TCP sockets, carrying the descriptor in Socket and turning
 * failures into kNoSocket, false or -1. The sockets are made close-on-exec, so a program started
 * by the test holds no copy that would keep a connection open after its owner closed it. Accept,
 * send and receive go on when a signal interrupts them.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/net/net.hpp"

namespace orvelo::testing::net {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

Socket listenLoopback(int& port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoSocket;
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  // Port 0 lets bind pick a free port, so getsockname has to follow it to learn the number; `port`
  // is written only on success.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return kNoSocket;
  }
  port = ntohs(a.sin_port);
  return s;
}

Socket acceptOne(Socket listener) {
  int s;
  do {
    s = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  return s < 0 ? kNoSocket : s;
}

Socket connectLoopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoSocket;
  sockaddr_in a = loopback(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return kNoSocket;
  }
  return s;
}

bool sendAll(Socket s, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, sending to a peer that has gone raises SIGPIPE, which by default ends
    // the process.
    ssize_t n = send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ptrdiff_t receive(Socket s, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = recv(static_cast<int>(s), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : n;
  }
}

void closeSocket(Socket s) {
  if (s != kNoSocket) close(static_cast<int>(s));
}

void limitReceive(Socket s, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  // The remainder goes in microseconds: 1500 ms gives 1 s and 500000 us.
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool readableNow(Socket s) {
  // poll reports a hang-up or an error without being asked for it.
  pollfd p{static_cast<int>(s), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

}  // namespace orvelo::testing::net
