/*
 * Assembles one HTTP request from pieces cut at arbitrary points. Bytes gather in buf_ until the
 * empty line that ends the head; its headers then decide whether the request is ready, refused or
 * chunked. A chunked body goes through a byte-driven state machine that strips the framing into
 * body_, and take(), meant for a ready request, rebuilds it with a plain length. All progress
 * lives in members, so feed() can stop and resume anywhere.
 */
#include "app/request_intake.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/text.hpp"

namespace orvelo::app {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
// A chunk-size line is a few hex digits and perhaps an extension; trailers are rare.
constexpr size_t kMaxChunkLine = 1024;
constexpr size_t kMaxTrailer = 4096;

bool isHeader(std::string_view line, std::string_view name) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  return base::toLower(base::trimSpace(line.substr(0, colon))) == name;
}

std::string_view headerValue(std::string_view line) {
  return base::trimSpace(line.substr(line.find(':') + 1));
}

// A decimal length above `limit`; a length that is no number is the library's to refuse.
bool pastLimit(std::string_view digits, size_t limit) {
  // Signs, spaces and lists such as "5, 5" count as no number here.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  // Leading zeros go first so that the digit count reflects magnitude; for all zeros the min()
  // drops the whole text and n stays 0.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  uint64_t n = 0;
  // Nineteen digits always fit in uint64_t, so the conversion below cannot overflow.
  if (digits.size() > 19) return true;
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return n > limit;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

RequestIntake::State RequestIntake::feed(std::string_view bytes) {
  if (state_ != State::more) return state_;
  if (headEnd_ > 0) {
    if (chunked_) return state_ = feedChunked(bytes);
    buf_.append(bytes);
    return state_;
  }
  // The terminator may be split between two calls, so the search backs up three bytes: with 100
  // held it starts at 97. Older bytes are not scanned again.
  const size_t from = buf_.size() < 3 ? 0 : buf_.size() - 3;
  buf_.append(bytes);
  const size_t end = buf_.find(kHeadEnd, from);
  if (end == std::string::npos) {
    if (buf_.size() > maxHead_) state_ = State::headTooLarge;
    return state_;
  }
  headEnd_ = end + kHeadEnd.size();
  if (headEnd_ > maxHead_) return state_ = State::headTooLarge;
  return state_ = headArrived();
}

RequestIntake::State RequestIntake::headArrived() {
  std::string_view head(buf_.data(), headEnd_);
  int codings = 0;
  bool tooLong = false;
  // Skips the request line and stops at the final empty line, which starts two bytes before the
  // end.
  for (size_t at = head.find("\r\n") + 2; at + 2 < head.size();) {
    const size_t eol = head.find("\r\n", at);
    std::string_view line = head.substr(at, eol - at);
    if (isHeader(line, "transfer-encoding")) {
      ++codings;
      if (base::toLower(headerValue(line)) != "chunked") return State::bad;
    } else if (isHeader(line, "content-length")) {
      // Refused here rather than by the library, which would wait for the body to skip it.
      tooLong = tooLong || pastLimit(headerValue(line), maxBody_);
    }
    at = eol + 2;
  }
  // An excessive Content-Length matters only without a transfer coding; take() drops that header
  // from a chunked request.
  if (codings == 0) return tooLong ? State::bodyTooLarge : State::ready;
  if (codings > 1) return State::bad;
  chunked_ = true;
  // Copied before the resize, which would cut these bytes off; buf_ then holds the head alone.
  std::string rest = buf_.substr(headEnd_);
  buf_.resize(headEnd_);
  return feedChunked(rest);
}

RequestIntake::State RequestIntake::feedChunked(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    switch (chunk_) {
      case Chunk::size:
      case Chunk::trailer: {
        const char c = bytes[i++];
        line_ += c;
        if (chunk_ == Chunk::trailer && ++trailer_ > kMaxTrailer) return State::bad;
        if (line_.size() > kMaxChunkLine) return State::bad;
        // A line may end in a later call; line_ keeps the part read so far.
        if (!line_.ends_with("\r\n")) break;
        std::string_view line(line_.data(), line_.size() - 2);
        if (chunk_ == Chunk::trailer) {
          if (line.empty()) return State::ready;
          line_.clear();
          break;
        }
        size_t size = 0, digits = 0;
        for (; digits < line.size() && hexDigit(line[digits]) >= 0; ++digits) {
          // Refused as soon as the announced size passes what is left of the cap, before
          // any of the chunk's data is read.
          size = size * 16 + static_cast<size_t>(hexDigit(line[digits]));
          // body_ never exceeds maxBody_, so the subtraction cannot wrap. With 10 bytes left, "1f"
          // passes at 1 and is refused at 31.
          if (size > maxBody_ - body_.size()) return State::bodyTooLarge;
        }
        const std::string_view after = line.substr(digits);
        if (digits == 0 ||
            (!after.empty() && after[0] != ';' && after[0] != ' ' && after[0] != '\t')) {
          return State::bad;
        }
        line_.clear();
        left_ = size;
        // A zero size marks the last chunk; trailer lines follow until an empty one.
        chunk_ = size == 0 ? Chunk::trailer : Chunk::data;
        break;
      }
      case Chunk::data: {
        const size_t n = std::min(left_, bytes.size() - i);
        body_.append(bytes.substr(i, n));
        i += n;
        left_ -= n;
        if (left_ == 0) chunk_ = Chunk::dataEnd;
        break;
      }
      // Each chunk's data must be followed by exactly CRLF, gathered in line_ because it too may
      // arrive split.
      case Chunk::dataEnd:
        line_ += bytes[i++];
        if (line_.size() < 2) break;
        if (line_ != "\r\n") return State::bad;
        line_.clear();
        chunk_ = Chunk::size;
        break;
    }
  }
  return State::more;
}

std::string RequestIntake::take() {
  // Moves the buffer out, so call it once.
  if (!chunked_) return std::move(buf_);
  // The head without its framing headers, then the decoded body with its length.
  std::string out;
  // Leaves out the empty line, so that the new length header can be added before it.
  std::string_view head(buf_.data(), headEnd_ - 2);
  size_t at = head.find("\r\n") + 2;
  out.append(head.substr(0, at));
  while (at < head.size()) {
    const size_t eol = head.find("\r\n", at);
    std::string_view line = head.substr(at, eol + 2 - at);
    if (!isHeader(line, "transfer-encoding") && !isHeader(line, "content-length")) out.append(line);
    at = eol + 2;
  }
  out += "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
  out += body_;
  return out;
}

}  // namespace orvelo::app
