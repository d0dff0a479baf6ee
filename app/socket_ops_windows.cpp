/*
 * Opens a TCP listener on the IPv4 loopback address and moves bytes over the connections it
 * accepts, without blocking on any one of them. Control runs from listenLoopback to waitSockets,
 * which tells the caller which sockets can make progress, then to acceptOne, recvSome or sendSome.
 * Winsock is started inside listenLoopback, so that call comes before the others. Failures come
 * back as kNoSocket, false or -1 rather than as exceptions.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "app/socket_ops.hpp"

namespace orvelo::app::net {

namespace {

bool winsockReady() {
  // A function-local static runs its initialiser once even when threads race, and keeps the
  // answer: a failed startup is not tried again.
  static const bool ok = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return ok;
}

void nonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void describe(const sockaddr_storage& ss, std::string& ip, int& port) {
  // An address that is not IPv4 leaves `port` as it was and sets `ip` to the empty text.
  char buf[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    port = ntohs(a.sin_port);
  }
  ip = buf;
}

}  // namespace

Sock listenLoopback(int port, int& bound) {
  if (!winsockReady()) return kNoSocket;
  // A child process that inherited the listener would keep the port taken after this process had
  // closed it.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Without this, SO_REUSEADDR elsewhere would let another process bind our port.
  BOOL yes = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in a = loopback(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 512) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  int len = sizeof a;
  // With port 0 the system picks a free port, so the real number has to be read back from the
  // socket after bind.
  getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  nonBlocking(s);
  return static_cast<Sock>(s);
}

Sock acceptOne(Sock listener, bool& outOfFiles) {
  SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  // Written on every call, so that the caller can tell exhausted sockets or buffers from a queue
  // that simply has no connection waiting.
  outOfFiles =
      s == INVALID_SOCKET && (WSAGetLastError() == WSAEMFILE || WSAGetLastError() == WSAENOBUFS);
  if (s == INVALID_SOCKET) return kNoSocket;
  nonBlocking(s);
  return static_cast<Sock>(s);
}

bool waitSockets(std::vector<Waited>& socks, int timeoutMs) {
  std::vector<WSAPOLLFD> fds(socks.size());
  for (size_t i = 0; i < socks.size(); ++i) {
    fds[i].fd = static_cast<SOCKET>(socks[i].sock);
    fds[i].events = socks[i].wantWrite ? POLLWRNORM : POLLRDNORM;
  }
  int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  // On failure the `ready` and `broken` marks keep their earlier values, so they mean nothing
  // after a false return.
  if (n == SOCKET_ERROR) return false;
  for (size_t i = 0; i < socks.size(); ++i) {
    socks[i].ready = (fds[i].revents & (socks[i].wantWrite ? POLLWRNORM : POLLRDNORM)) != 0;
    // A hang-up with data still to read counts as ready, not broken; otherwise the last bytes sent
    // before the peer closed would be lost.
    socks[i].broken = (fds[i].revents & (POLLERR | POLLNVAL)) != 0 ||
                      (!socks[i].ready && (fds[i].revents & POLLHUP) != 0);
  }
  return true;
}

namespace {
// Zero passes through unchanged: from recv it means that the peer has finished sending, which must
// stay distinct from kNotYet.
long moved(int n) {
  if (n != SOCKET_ERROR) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kNotYet : -1;
}
}  // namespace

long recvSome(Sock s, char* buf, size_t n) {
  return moved(recv(static_cast<SOCKET>(s), buf, static_cast<int>(n), 0));
}

long sendSome(Sock s, const char* buf, size_t n) {
  return moved(send(static_cast<SOCKET>(s), buf, static_cast<int>(n), 0));
}

void closeSocket(Sock s) { closesocket(static_cast<SOCKET>(s)); }

void shutdownSending(Sock s) { shutdown(static_cast<SOCKET>(s), SD_SEND); }

void peerOf(Sock s, std::string& ip, int& port) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  // When the query fails, both outputs keep what the caller put in them.
  if (getpeername(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    describe(ss, ip, port);
}

void localOf(Sock s, std::string& ip, int& port) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    describe(ss, ip, port);
}

// The connection carries no data. Its arrival makes a listener on that port readable, which wakes
// a waitSockets call that is watching it.
void pokeLoopback(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in a = loopback(port);
  (void)connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  closesocket(s);
}

// Windows has no small per-process socket limit; the connection cap stays the guard.
size_t openFileBudget() { return size_t(1) << 16; }

}  // namespace orvelo::app::net
