#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/socket_ops.hpp"

namespace orvelo::app::net {

namespace {

void nonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// For a family other than IPv4 the address becomes empty and the port keeps the caller's value.
void describe(const sockaddr_storage& ss, std::string& ip, int& port) {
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
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  // SO_REUSEADDR only lets us take a port whose last connections linger in TIME_WAIT; it
  // never lets a second listener in (unlike SO_REUSEPORT).
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a = loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 512) != 0) {
    close(fd);
    return kNoSocket;
  }
  // With port 0 the kernel picks the number during bind, so it is read back from the socket.
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  nonBlocking(fd);
  return static_cast<Sock>(fd);
}

Sock acceptOne(Sock listener, bool& outOfFiles) {
  int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // errno means something only after a failure, hence the fd test first. An empty queue (EAGAIN)
  // leaves the flag false.
  outOfFiles =
      fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
  return fd < 0 ? kNoSocket : static_cast<Sock>(fd);
}

bool waitSockets(std::vector<Waited>& socks, int timeoutMs) {
  std::vector<pollfd> fds(socks.size());
  for (size_t i = 0; i < socks.size(); ++i) {
    fds[i].fd = static_cast<int>(socks[i].sock);
    fds[i].events = socks[i].wantWrite ? POLLOUT : POLLIN;
  }
  int n = poll(fds.data(), fds.size(), timeoutMs);
  // An interrupted wait counts as success but returns before the flags are written, so they keep
  // the values passed in.
  if (n < 0) return errno == EINTR;
  for (size_t i = 0; i < socks.size(); ++i) {
    socks[i].ready = (fds[i].revents & (socks[i].wantWrite ? POLLOUT : POLLIN)) != 0;
    // A peer that sent data and hung up can raise POLLIN and POLLHUP together; ready wins, so the
    // remaining bytes are read first.
    socks[i].broken = (fds[i].revents & (POLLERR | POLLNVAL)) != 0 ||
                      (!socks[i].ready && (fds[i].revents & POLLHUP) != 0);
  }
  return true;
}

namespace {
long moved(ssize_t n) {
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kNotYet : -1;
}
}  // namespace

long recvSome(Sock s, char* buf, size_t n) { return moved(recv(static_cast<int>(s), buf, n, 0)); }

long sendSome(Sock s, const char* buf, size_t n) {
  // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and by default end the
  // process; here it becomes -1.
  return moved(send(static_cast<int>(s), buf, n, MSG_NOSIGNAL));
}

void closeSocket(Sock s) { close(static_cast<int>(s)); }

void shutdownSending(Sock s) { shutdown(static_cast<int>(s), SHUT_WR); }

void peerOf(Sock s, std::string& ip, int& port) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(static_cast<int>(s), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    describe(ss, ip, port);
}

void localOf(Sock s, std::string& ip, int& port) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    describe(ss, ip, port);
}

void pokeLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in a = loopback(port);
  (void)connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
}

size_t openFileBudget() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  if (r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    // Read again because the raise may be refused: soft 1024 and hard 4096 give 4096 on success,
    // 1024 otherwise.
    getrlimit(RLIMIT_NOFILE, &r);
  }
  return r.rlim_cur == RLIM_INFINITY ? size_t(1) << 20 : static_cast<size_t>(r.rlim_cur);
}

}  // namespace orvelo::app::net
