// The baseline beside Orvelo.exe under Wine: the least a Windows program serving a page on
// the same address can be, built by the same MinGW toolchain, static and GUI-subsystem
// like Orvelo.exe. What it costs to start and to keep is Wine's share of the figures.
// It answers every request with one small page and ends on a request for /api/quit.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(47322);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, 16) != 0) {
    return 2;
  }
  const std::string page = "<!doctype html><html><body>hola</body></html>";
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
  for (;;) {
    SOCKET c = accept(s, nullptr, nullptr);
    if (c == INVALID_SOCKET) continue;
    char buf[4096];
    int n = recv(c, buf, sizeof buf - 1, 0);
    buf[n > 0 ? n : 0] = '\0';
    send(c, reply.data(), static_cast<int>(reply.size()), 0);
    closesocket(c);
    if (std::strstr(buf, "/api/quit") != nullptr) break;
  }
  closesocket(s);
  WSACleanup();
  return 0;
}
