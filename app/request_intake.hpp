// What the listener reads of a request before a worker takes it: the whole head, bounded in
// size, and a chunked body, decoded and bounded like a sized one. The worker then gets a
// request the library can read without waiting on the client for its head, and a chunked
// body as a sized one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelo::app {

class RequestIntake {
 public:
  enum class State {
    more,          // the head, or a chunked body, is not all here yet
    ready,         // take() holds the request
    headTooLarge,  // 431: the request line and headers pass maxHead
    bodyTooLarge,  // 413: a chunked body passes maxBody (refused before its data is read)
    bad,           // 400: a transfer coding other than chunked, or broken chunk framing
  };

  RequestIntake(size_t maxHead, size_t maxBody) : maxHead_(maxHead), maxBody_(maxBody) {}

  // Takes the next bytes from the client. Once the state is no longer `more` it stays.
  State feed(std::string_view bytes);
  State state() const { return state_; }

  // The bytes held now (for the listener's bound on what all waiting requests hold).
  size_t held() const { return buf_.size() + body_.size(); }

  // Once ready: the head followed by what came after it. A chunked request comes back with
  // its body decoded and a Content-Length in place of its Transfer-Encoding.
  std::string take();

 private:
  enum class Chunk { size, data, dataEnd, trailer };
  State headArrived();
  State feedChunked(std::string_view bytes);

  size_t maxHead_, maxBody_;
  State state_ = State::more;
  std::string buf_;     // the head, then (not chunked) what followed it
  size_t headEnd_ = 0;  // past the empty line that ends the head; 0 until it arrived
  bool chunked_ = false;
  Chunk chunk_ = Chunk::size;
  std::string line_;    // the chunk-size line or trailer line being read
  size_t left_ = 0;     // data bytes of the current chunk still to come
  size_t trailer_ = 0;  // trailer bytes read
  std::string body_;    // the decoded chunked body
};

}  // namespace orvelo::app
