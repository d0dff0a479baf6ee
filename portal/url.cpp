// Reference resolution of links against the page they came from. The parsing and the
// escaping of the result follow what browsers and common URL libraries do, so that a link
// comes back in the form the portal wrote it wherever that form is valid.
#include <memory>
#include <optional>

#include "base/text.hpp"
#include "portal/scrape.hpp"

namespace orvelo::portal {

namespace {

struct URL {
  std::string scheme;  // lower case
  std::string opaque;  // "mailto:x" style: what follows the scheme when it is no path
  bool hasUser = false;
  std::string user;  // as written
  std::string host;  // as written (validated)
  std::string path;  // escaped form
  std::string query;
  bool forceQuery = false;
  std::string fragment;  // escaped form
};

enum class Part { Path, Fragment, Host };

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether a byte must be percent-encoded in that part of a URL.
bool mustEscape(unsigned char c, Part part) {
  if (unreserved(c)) return false;
  if (part == Part::Host) {
    return std::string_view("!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) ==
           std::string_view::npos;
  }
  if (std::string_view("$&+,/:;=?@").find(static_cast<char>(c)) != std::string_view::npos) {
    return part == Part::Path && c == '?';
  }
  if (part == Part::Fragment &&
      std::string_view("!()*").find(static_cast<char>(c)) != std::string_view::npos) {
    return false;
  }
  return true;
}

// Percent-decoding; nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// Whether every "%" is followed by two hexadecimal digits.
bool validEscapes(std::string_view s) {
  for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 3)) {
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
  }
  return true;
}

std::string escape(std::string_view s, Part part) {
  std::string out;
  appendPercentEncoded(out, s, [part](unsigned char c) { return !mustEscape(c, part); });
  return out;
}

// The form a path or fragment is written in: kept as it is when every byte may stand
// there (escapes included), otherwise decoded and escaped afresh.
std::string normalized(std::string_view raw, Part part) {
  bool valid = true;
  for (unsigned char c : raw) {
    if (std::string_view("!$&'()*+,;=:@[]%").find(static_cast<char>(c)) != std::string_view::npos) {
      continue;
    }
    if (mustEscape(c, part)) {
      valid = false;
      break;
    }
  }
  if (valid) return std::string(raw);
  return escape(*unescape(raw), part);
}

bool validPort(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  if (colonPort[0] != ':') return false;
  for (char c : colonPort.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool validHost(std::string_view host) {
  std::string_view rest = host;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    if (!validPort(host.substr(close + 1))) return false;
    rest = host.substr(0, close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validPort(host.substr(colon))) return false;
  }
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2])) return false;
      if (hexValue(rest[i + 1]) < 8 && rest.substr(i, 3) != "%25") return false;
      i += 2;
    } else if (c < 0x80 && mustEscape(c, Part::Host)) {
      return false;
    }
  }
  return true;
}

std::optional<URL> parse(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  URL u;
  std::string_view rest = raw;
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    std::string_view frag = raw.substr(hash + 1);
    if (!validEscapes(frag)) return std::nullopt;
    u.fragment = normalized(frag, Part::Fragment);
    rest = raw.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-", "."; anything else first means
  // the reference has none.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;
      u.scheme = base::toLower(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    u.forceQuery = u.query.empty();
    rest = rest.substr(0, q);
  }
  if (!rest.empty() && rest[0] != '/' && !u.scheme.empty()) {
    u.opaque = std::string(rest);
    return u;
  }
  if (u.scheme.empty() && !rest.empty() && rest[0] != '/') {
    // A relative path whose first segment holds ":" would read as a scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return std::nullopt;
  }
  if (rest.substr(0, 2) == "//" && (!u.scheme.empty() || rest.substr(0, 3) != "///")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.hasUser = true;
      u.user = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    if (!validHost(authority)) return std::nullopt;
    u.host = std::string(authority);
  }
  if (!validEscapes(rest)) return std::nullopt;
  u.path = normalized(rest, Part::Path);
  return u;
}

// Merging and dot-segment removal on escaped paths.
std::string resolvePath(const std::string& base, const std::string& ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    size_t slash = base.rfind('/');
    full = (slash == std::string::npos ? "" : base.substr(0, slash + 1)) + ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      // Back to before the last segment written (the leading "/" stays).
      size_t index = dst.rfind('/');
      if (index == 0) {
        dst.resize(1);
        first = true;
      } else {
        dst.resize(index);
      }
      continue;
    }
    if (!first) dst += '/';
    dst.append(elem);
    first = false;
  }
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

std::string toString(const URL& u) {
  std::string out;
  if (!u.scheme.empty()) out += u.scheme + ":";
  if (!u.opaque.empty()) {
    out += u.opaque;
  } else {
    if (!u.scheme.empty() || !u.host.empty() || u.hasUser) {
      if (!u.host.empty() || !u.path.empty() || u.hasUser) out += "//";
      if (u.hasUser) out += u.user + "@";
      out += escape(u.host, Part::Host);
    }
    if (!u.path.empty() && u.path[0] != '/' && !u.host.empty()) out += '/';
    if (out.empty() && u.path.substr(0, u.path.find('/')).find(':') != std::string::npos) {
      out += "./";
    }
    out += u.path;
  }
  if (u.forceQuery || !u.query.empty()) out += "?" + u.query;
  if (!u.fragment.empty()) out += "#" + u.fragment;
  return out;
}

}  // namespace

bool validURL(const std::string& ref) { return parse(ref).has_value(); }

std::string urlPath(const std::string& url) {
  std::optional<URL> u = parse(url);
  if (!u) return "";
  return unescape(u->path).value_or(u->path);
}

struct LinkResolver::Base {
  std::optional<URL> url;
  // For the common link, one path segment with perhaps a query ("notice?id=7"), the result
  // is this text (scheme, host and the page's folder, dot segments resolved) followed by
  // the link as written; empty when the page URL has no host.
  std::string folder;
};

namespace {

// Whether `link` is a single path segment (no "/", ":", "%", "#", no dot segment) of bytes
// that stand as they are in a path, with perhaps a query: then resolving it only appends
// it to the page's folder.
bool plainSegment(std::string_view link) {
  size_t q = link.find('?');
  std::string_view path = link.substr(0, q);
  if (path.empty() || path == "." || path == "..") return false;
  for (unsigned char c : path) {
    if (c == '/' || c == ':' || c == '%' || c == '#' || c < 0x20 || c == 0x7F) return false;
    if (mustEscape(c, Part::Path) &&
        std::string_view("!$&'()*+,;=@[]").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  for (unsigned char c : link.substr(path.size())) {
    if (c == '#' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

LinkResolver::LinkResolver(const std::string& pageURL)
    : base_(std::make_unique<Base>(Base{parse(pageURL), ""})) {
  const std::optional<URL>& u = base_->url;
  if (u && !u->host.empty() && u->opaque.empty()) {
    std::string dir = resolvePath(u->path, "x");
    dir.pop_back();
    base_->folder = (u->scheme.empty() ? "" : u->scheme + ":") + "//" +
                    (u->hasUser ? u->user + "@" : "") + escape(u->host, Part::Host) + dir;
  }
}
LinkResolver::~LinkResolver() = default;

std::string LinkResolver::operator()(const std::string& link) const {
  if (!base_->url) return link;
  const URL& base = *base_->url;
  std::string_view trimmed = link;
  while (!trimmed.empty() && asciiSpace(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && asciiSpace(trimmed.back())) trimmed.remove_suffix(1);
  // Only a non-ASCII end can still be white space (a no-break space and the like).
  if (!trimmed.empty() && ((trimmed.front() & 0x80) || (trimmed.back() & 0x80))) {
    trimmed = base::trimSpace(trimmed);
  }
  if (!base_->folder.empty() && plainSegment(trimmed)) {
    return base_->folder + std::string(trimmed);
  }
  std::optional<URL> ref = parse(trimmed);
  if (!ref) return link;
  URL u = *ref;
  if (ref->scheme.empty()) u.scheme = base.scheme;
  if (!ref->scheme.empty() || !ref->host.empty() || ref->hasUser) {
    u.path = resolvePath(ref->path, "");
    return toString(u);
  }
  if (!ref->opaque.empty()) return toString(u);
  if (ref->path.empty() && !ref->forceQuery && ref->query.empty()) {
    u.query = base.query;
    u.forceQuery = base.forceQuery;
    if (ref->fragment.empty()) u.fragment = base.fragment;
  }
  u.host = base.host;
  u.hasUser = base.hasUser;
  u.user = base.user;
  u.path = resolvePath(base.path, ref->path);
  return toString(u);
}

std::string resolve(const std::string& pageURL, const std::string& link) {
  return LinkResolver(pageURL)(link);
}

}  // namespace orvelo::portal
