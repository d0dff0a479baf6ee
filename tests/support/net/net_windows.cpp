// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "tests/support/net/net.hpp"

namespace orvelo::testing::net {

namespace {

// Winsock has to be started before a socket is made. The static runs WSAStartup once, on first
// use, and keeps the result, so a failed start is not tried again.
bool started() {
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Not inherited: a helper holding the test's own socket would keep it open past its end.
SOCKET privateSocket() {
  if (!started()) return INVALID_SOCKET;
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

// INVALID_SOCKET is unsigned, so it is matched by name before the cast to the signed Socket.
Socket held(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

}  // namespace

Socket listenLoopback(int& port) {
  SOCKET s = privateSocket();
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in a = loopback(0);
  int len = sizeof a;
  // bind swaps port 0 for a free port, which getsockname then writes back into `a`; on failure
  // `port` stays as it was.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  port = ntohs(a.sin_port);
  return held(s);
}

Socket acceptOne(Socket listener) {
  SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  // accept takes no flag for inheritance, so it is turned off on the new handle.
  if (s != INVALID_SOCKET)
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return held(s);
}

Socket connectLoopback(int port) {
  SOCKET s = privateSocket();
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in a = loopback(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  return held(s);
}

bool sendAll(Socket s, std::string_view data) {
  while (!data.empty()) {
    int n = send(static_cast<SOCKET>(s), data.data(), static_cast<int>(data.size()), 0);
    if (n <= 0) return false;
    // send may take only part of the data; the rest goes out on the next turn.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ptrdiff_t receive(Socket s, char* buffer, size_t size) {
  int n = recv(static_cast<SOCKET>(s), buffer, static_cast<int>(size), 0);
  return n < 0 ? -1 : n;
}

void closeSocket(Socket s) {
  if (s != kNoSocket) closesocket(static_cast<SOCKET>(s));
}

void limitReceive(Socket s, std::chrono::milliseconds limit) {
  // Winsock takes this limit as a DWORD of milliseconds, not as a timeval: 1500 ms is passed as
  // 1500.
  DWORD ms = static_cast<DWORD>(limit.count());
  setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
             sizeof ms);
}

bool readableNow(Socket s) {
  // The timeout of 0 returns at once; a hang-up or an error is reported without being asked for.
  WSAPOLLFD p{static_cast<SOCKET>(s), POLLRDNORM, 0};
  return WSAPoll(&p, 1, 0) == 1;
}

}  // namespace orvelo::testing::net
