// The few socket calls the listener makes, one implementation per platform
// (socket_ops_posix.cpp, socket_ops_windows.cpp).
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace orvelo::app::net {

// One socket to wait on and what it became ready for.
struct Waited {
  socket_t sock = INVALID_SOCKET;
  bool wantWrite = false;
  bool ready = false;   // readable (or writable when wantWrite)
  bool broken = false;  // hung up or failed
};

// A non-blocking listening socket on 127.0.0.1:port (0 = any free port) that no other
// socket can share while it is open; `bound` receives the port. INVALID_SOCKET on failure.
socket_t listenLoopback(int port, int& bound);

// The next waiting connection, non-blocking, or INVALID_SOCKET when there is none;
// `outOfFiles` tells that the process has no descriptor left for it.
socket_t acceptOne(socket_t listener, bool& outOfFiles);

// Waits until one of `socks` is ready or `timeoutMs` passed (-1 = no limit); false on a
// failure of the wait itself.
bool waitSockets(std::vector<Waited>& socks, int timeoutMs);

// recv/send of what is there now; -1 on failure, 0 from recv at the end of the stream.
long recvSome(socket_t s, char* buf, size_t n);
long sendSome(socket_t s, const char* buf, size_t n);

void closeSocket(socket_t s);

// The peer's address and port.
void peerOf(socket_t s, std::string& ip, int& port);
void localOf(socket_t s, std::string& ip, int& port);

// Connects to 127.0.0.1:port and closes again at once: wakes a listener waiting for it.
void pokeLoopback(int port);

// How many sockets the process may hold at once, after raising its own limit as far as
// the system lets it.
size_t openFileBudget();

}  // namespace orvelo::app::net
