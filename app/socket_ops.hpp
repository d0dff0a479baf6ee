// The few socket calls the listener makes, one implementation per platform
// (socket_ops_posix.cpp, socket_ops_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvelo::app::net {

// A socket as both platforms hold it: a descriptor on POSIX, a SOCKET (an unsigned pointer-
// sized value) on Windows; all bits set is no socket on both.
using Sock = std::uintptr_t;
inline constexpr Sock kNoSocket = ~Sock(0);

// One socket to wait on and what it became ready for.
struct Waited {
  Sock sock = kNoSocket;
  bool wantWrite = false;
  bool ready = false;   // readable (or writable when wantWrite)
  bool broken = false;  // hung up or failed
};

// A non-blocking listening socket on 127.0.0.1:port (0 = any free port) that no other
// socket can share while it is open; `bound` receives the port. kNoSocket on failure.
Sock listenLoopback(int port, int& bound);

// The next waiting connection, non-blocking, or kNoSocket when there is none;
// `outOfFiles` tells that the process has no descriptor left for it.
Sock acceptOne(Sock listener, bool& outOfFiles);

// Waits until one of `socks` is ready or `timeoutMs` passed (-1 = no limit); false on a
// failure of the wait itself.
bool waitSockets(std::vector<Waited>& socks, int timeoutMs);

// recv/send of what is there now: the bytes moved, 0 from recv at the end of the stream,
// kNotYet when the socket has nothing (or no room) for now, -1 when the connection failed.
inline constexpr long kNotYet = -2;
long recvSome(Sock s, char* buf, size_t n);
long sendSome(Sock s, const char* buf, size_t n);

void closeSocket(Sock s);
// Ends what this side sends; the peer still gets what was sent, and can still send.
void shutdownSending(Sock s);

// The peer's address and port.
void peerOf(Sock s, std::string& ip, int& port);
void localOf(Sock s, std::string& ip, int& port);

// Connects to 127.0.0.1:port and closes again at once: wakes a listener waiting for it.
void pokeLoopback(int port);

// How many sockets the process may hold at once, after raising its own limit as far as
// the system lets it.
size_t openFileBudget();

}  // namespace orvelo::app::net
