#include "portal/mask.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "base/text.hpp"
#include "portal/html_entities.hpp"

namespace orvelo::portal {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the `digits` hexadecimal digits at `at`, or -1.
long hexAt(std::string_view t, size_t at, size_t digits) {
  if (at + digits > t.size()) return -1;
  long v = 0;
  for (size_t k = 0; k < digits; ++k) {
    int d = hexValue(t[at + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// One character of the secret as the text may write it.
struct Char {
  size_t from, to;  // its bytes in the secret
  char32_t cp;
  bool valid;  // a well-formed character, which an HTML or "\u" escape can stand for
  std::vector<std::string_view> names;  // the HTML names that stand for it, ";" and all
};

class Matcher {
 public:
  explicit Matcher(std::string_view secret) : secret_(secret), byteEnds_(secret.size() + 1) {
    for (size_t i = 0; i < secret.size();) {
      base::Rune r = base::decodeRune(secret, i);
      Char c{i, i + r.len, r.cp, r.cp != base::kReplacement || r.len == 3, {}};
      for (size_t e = 0; c.valid && e < kEntityCount; ++e) {
        if (kEntities[e].first == c.cp && kEntities[e].second == 0) {
          c.names.push_back(kEntities[e].name);
        }
      }
      chars_.push_back(std::move(c));
      i += r.len;
    }
  }

  // Where the longest stretch spelling the secret from `start` ends, or 0 when none does.
  size_t longestFrom(std::string_view t, size_t start) {
    // ends_[j]: text positions reached with the first j bytes of the secret spelt.
    for (auto& e : byteEnds_) e.clear();
    byteEnds_[0].push_back(start);
    for (size_t j = 0; j < secret_.size(); ++j) {
      auto& here = byteEnds_[j];
      if (here.empty()) continue;
      std::sort(here.begin(), here.end());
      here.erase(std::unique(here.begin(), here.end()), here.end());
      for (size_t at : here) {
        byteForms(t, at, j);
        if (const Char* c = charAt(j)) charForms(t, at, *c);
      }
    }
    auto& done = byteEnds_[secret_.size()];
    return done.empty() ? 0 : *std::max_element(done.begin(), done.end());
  }

 private:
  const Char* charAt(size_t j) const {
    auto it = std::lower_bound(chars_.begin(), chars_.end(), j,
                               [](const Char& c, size_t pos) { return c.from < pos; });
    return it != chars_.end() && it->from == j && it->valid ? &*it : nullptr;
  }

  void reach(size_t j, size_t end) { byteEnds_[j].push_back(end); }

  // Byte j of the secret at `at`: as itself, percent-encoded, a space as "+", or an escaped
  // punctuation mark.
  void byteForms(std::string_view t, size_t at, size_t j) {
    if (at >= t.size()) return;
    const auto b = static_cast<unsigned char>(secret_[j]);
    if (static_cast<unsigned char>(t[at]) == b) reach(j + 1, at + 1);
    percentForms(t, at, b, j);
    if (b == ' ') {
      if (t[at] == '+') reach(j + 1, at + 1);
      percentForms(t, at, '+', j);
    }
    if (t[at] == '\\' && at + 1 < t.size() && b < 0x80 && !std::isalnum(b) &&
        static_cast<unsigned char>(t[at + 1]) == b) {
      reach(j + 1, at + 2);
    }
  }

  // Byte j of the secret as `b` percent-encoded at `at`, once ("%hh") or twice ("%25hh").
  void percentForms(std::string_view t, size_t at, unsigned char b, size_t j) {
    if (t[at] != '%') return;
    if (hexAt(t, at + 1, 2) == b) reach(j + 1, at + 3);
    if (t.substr(at + 1, 2) == "25" && hexAt(t, at + 3, 2) == b) reach(j + 1, at + 5);
  }

  // A whole character of the secret at `at`: an HTML character reference or a "\u" escape
  // (a surrogate pair beyond the basic plane).
  void charForms(std::string_view t, size_t at, const Char& c) {
    if (at >= t.size()) return;
    const std::string_view bytes = secret_.substr(c.from, c.to - c.from);
    if (t[at] == '&') {
      for (std::string_view name : c.names) {
        if (t.substr(at + 1, name.size()) == name) reach(c.to, at + 1 + name.size());
      }
      numericReference(t, at, c, bytes);
    }
    if (t.substr(at, 2) == "\\u" || t.substr(at, 2) == "\\U") {
      long unit = hexAt(t, at + 2, 4);
      if (c.cp < 0x10000 && unit == static_cast<long>(c.cp)) reach(c.to, at + 6);
      if (c.cp >= 0x10000) {
        const long hi = 0xD800 + ((c.cp - 0x10000) >> 10), lo = 0xDC00 + ((c.cp - 0x10000) & 0x3FF);
        if (unit == hi && t.substr(at + 6, 2) == "\\u" && hexAt(t, at + 8, 4) == lo) {
          reach(c.to, at + 12);
        }
      }
    }
  }

  // A decimal or hexadecimal reference at `at` (the "&" is there), with or without its
  // ";", that stands for `c`.
  void numericReference(std::string_view t, size_t at, const Char& c, std::string_view bytes) {
    size_t k = at + 1;
    if (k >= t.size() || t[k] != '#') return;
    ++k;
    const bool hex = k < t.size() && (t[k] == 'x' || t[k] == 'X');
    if (hex) ++k;
    const size_t digits = k;
    uint64_t value = 0;
    for (; k < t.size(); ++k) {
      const int d =
          hex ? hexValue(t[k]) : (std::isdigit(static_cast<unsigned char>(t[k])) ? t[k] - '0' : -1);
      if (d < 0) break;
      value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(d), 0x110000);
    }
    if (k == digits) return;
    const size_t end = k < t.size() && t[k] == ';' ? k + 1 : k;
    // Browsers read 0x80-0x9F as Windows-1252 and the reader of the pages knows how.
    const bool same = value == c.cp || (value >= 0x80 && value <= 0x9F &&
                                        htmlUnescape(t.substr(at, end - at)) == bytes);
    if (same) reach(c.to, end);
  }

  std::string_view secret_;
  std::vector<Char> chars_;
  std::vector<std::vector<size_t>> byteEnds_;
};

}  // namespace

std::string maskSecret(std::string_view text, std::string_view secret, std::string_view mask) {
  if (secret.empty()) return std::string(text);
  Matcher m(secret);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    // Every form begins with the byte itself or one of these.
    const char c = text[i];
    const bool candidate = c == secret[0] || c == '%' || c == '&' || c == '\\' || c == '+';
    if (size_t end = candidate ? m.longestFrom(text, i) : 0; end > i) {
      out.append(text.substr(copied, i - copied)).append(mask);
      copied = i = end;
    } else {
      ++i;
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace orvelo::portal
