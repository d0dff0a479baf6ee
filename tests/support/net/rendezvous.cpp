/*
 * Keeps one listener and at most one accepted peer, reads the peer's line, and then takes the end
 * of its connection as the sign that it has gone.
 */
#include <gtest/gtest.h>

#include "tests/support/net/net.hpp"

namespace orvelo::testing::net {

Rendezvous::Rendezvous() {
  listener_ = listenLoopback(port_);
  EXPECT_NE(listener_, kNoSocket) << "no se pudo abrir el puerto de la prueba";
}

Rendezvous::~Rendezvous() {
  closeSocket(peer_);
  closeSocket(listener_);
}

std::string Rendezvous::next() {
  closeSocket(peer_);
  peer_ = listener_ == kNoSocket ? kNoSocket : acceptOne(listener_);
  std::string line;
  char c;
  while (peer_ != kNoSocket && receive(peer_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void Rendezvous::waitGone() {
  char buffer[256];
  // Bytes are thrown away; an error or a reached receive limit also ends the wait.
  while (peer_ != kNoSocket && receive(peer_, buffer, sizeof buffer) > 0) {
  }
}

bool Rendezvous::goneNow() {
  char c;
  return peer_ != kNoSocket && readableNow(peer_) && receive(peer_, &c, 1) == 0;
}

}  // namespace orvelo::testing::net
