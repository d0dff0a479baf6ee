/*
 * Turns the portal's HTML into notices, documents, dates, attributes and form data. parseList and
 * parseNotice step through the anchors with ElementScanner and take the HTML between one accepted
 * link and the next as the place to look for that link's heading, date or label. Hand-written
 * scanners cover the frequent searches and fill the same Match offsets as the regular expressions,
 * so callers read groups alike from either. Subject runs the remaining patterns, also over input
 * that is not valid UTF-8. The pattern table is built once and shared.
 */
#include "portal/scrape.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "base/text.hpp"
#include "portal/html_entities.hpp"

namespace orvelo::portal {

namespace {

const re2::RE2& compiled(const char* pattern) {
  // Leaked on purpose: the patterns live as long as the process and are shared read-only.
  return *new re2::RE2(pattern);
}

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Folds ASCII only, so the bytes of multi-byte characters pass through unchanged and the locale
// plays no part.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

const Patterns& patterns() {
  // Initialised on first use, once even when threads race for it. The entries are positional:
  // their order must match the members of Patterns.
  static const Patterns p{
      compiled(R"((?is)<form\b([^>]*)>(.*?)</form>)"),
      compiled(R"((?is)<(input|button)\b([^>]*)>)"),
      compiled(R"re((?is)([a-z_:][-a-z0-9_:.]*)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)))re"),
      compiled(R"((?is)<a\b([^>]*)>(.*?)</a>)"),
      compiled(R"((?i)notice\?id=(\d+))"),
      compiled(R"((\d{1,2})/(\d{1,2})/(\d{4}))"),
      compiled(R"((?is)<h[1-5]\b[^>]*>(.*?)</h[1-5]>)"),
      compiled(R"((?is)<label\b[^>]*>(.*?)</label>)"),
      compiled(R"((?s)<[^>]*>)"),
      compiled(R"(\s+)"),
      compiled(R"re((?i)type\s*=\s*["']?password)re"),
      compiled(
          R"((?is)CASFIM\s+o\s+n(?:ú|u|&uacute;)mero\s+de\s+registro:?\s*</strong>\s*<span[^>]*>\s*([^<]+?)\s*</span>)"),
      compiled(
          R"((?is)raz(?:ó|o|&oacute;)n\s+social:?\s*</strong>\s*<span[^>]*>\s*([^<]+?)\s*</span>)"),
      compiled(R"((?i)CASFIM\s+o\s+n[úu]mero\s+de\s+registro:?\s*([0-9]{3,10}))"),
      compiled(R"(inf=(\d+)&(?:amp;)?sup=(\d+))"),
  };
  return p;
}

// A Match holds offsets, not text, so `text` must be the string that was searched; another one
// gives unrelated bytes or makes substr throw.
std::string_view Match::group(std::string_view text, size_t i) const {
  if (!has(i)) return {};
  return text.substr(groups[i].first, groups[i].second - groups[i].first);
}

Subject::Subject(std::string_view text) : original_(text) {
  // The engine does not let "." or "[^>]" take a byte that is not valid UTF-8; a copy of
  // the same length with such bytes as DEL lets them match, and the offsets still point
  // into the original.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }) ||
      base::validUTF8(text)) {
    // searchable_ stays empty here, which is how findIn knows to search the original without a
    // copy.
    return;
  }
  searchable_.assign(text);
  for (size_t i = 0; i < text.size();) {
    base::Rune r = base::decodeRune(text, i);
    // The length tells a bad byte from a genuine U+FFFD, which takes three bytes and is left
    // alone.
    if (r.cp == base::kReplacement && r.len == 1) searchable_[i] = '\x7F';
    i += r.len;
  }
}

bool Subject::find(const re2::RE2& re, Match& m, size_t from) const {
  return findIn(re, m, from, original_.size());
}

bool Subject::findIn(const re2::RE2& re, Match& m, size_t from, size_t to) const {
  std::string_view s = searchable_.empty() ? original_ : std::string_view(searchable_);
  if (from > to || to > s.size()) return false;
  // One more than the capturing groups, for the whole match in group 0. The cap keeps the engine
  // within the array; groups beyond it would not be reported.
  const int n = std::min<int>(re.NumberOfCapturingGroups() + 1, Match::kMaxGroups);
  std::array<re2::StringPiece, Match::kMaxGroups> g;
  if (!re.Match(re2::StringPiece(s.data(), s.size()), from, to, re2::RE2::UNANCHORED, g.data(),
                n)) {
    return false;
  }
  m.count = n;
  for (int i = 0; i < n; ++i) {
    m.groups[i] = {-1, -1};
    // A null pointer marks a group that took no part, which stays at -1; a group that matched
    // empty text has a real position.
    if (g[i].data() != nullptr) {
      long b = g[i].data() - s.data();
      m.groups[i] = {b, b + static_cast<long>(g[i].size())};
    }
  }
  return true;
}

std::vector<Match> Subject::findAll(const re2::RE2& re) const {
  return findAllIn(re, 0, original_.size());
}

// Collects matches that do not overlap, left to right. prevEnd suppresses an empty match touching
// the previous one: "a*" over "baac" gives (0,0), (1,3) and (4,4), while the empty match at 3 is
// dropped because (1,3) ended there.
std::vector<Match> Subject::findAllIn(const re2::RE2& re, size_t from, size_t to) const {
  std::vector<Match> out;
  size_t pos = from;
  long prevEnd = -1;
  Match m;
  while (pos <= to && findIn(re, m, pos, to)) {
    if (m.end() == m.begin() && m.begin() == prevEnd) {
      // An empty match right after the previous one does not count; step one character.
      if (static_cast<size_t>(m.begin()) >= to) break;
      pos = m.begin() + base::decodeRune(original_, m.begin()).len;
      continue;
    }
    prevEnd = m.end();
    if (m.end() == m.begin()) {
      if (static_cast<size_t>(m.end()) >= to) {
        out.push_back(m);
        break;
      }
      // An empty match would be found again at the same place forever, so the search moves on by a
      // whole character, which also keeps it out of the middle of a multi-byte one.
      pos = m.end() + base::decodeRune(original_, m.end()).len;
    } else {
      pos = m.end();
    }
    out.push_back(m);
  }
  return out;
}

bool Subject::contains(const re2::RE2& re) const {
  Match m;
  return find(re, m);
}

namespace {

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// A character of an attribute name under attrRe's case-insensitive classes: ASCII letters
// and "_" ":" (and digits, "-", "." after the first), plus the two non-ASCII letters that
// fold into [a-z]: U+017F (long s) and U+212A (Kelvin sign). Returns its length, 0 if none.
size_t nameChar(std::string_view s, size_t i, bool first) {
  char c = s[i];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':') return 1;
  if (!first && (asciiDigit(c) || c == '-' || c == '.')) return 1;
  if (c == '\xC5' && s.substr(i, 2) == "\xC5\xBF") return 2;
  if (c == '\xE2' && s.substr(i, 3) == "\xE2\x84\xAA") return 3;
  return 0;
}

}  // namespace

// Does the work of attrRe by hand. Group 1 is the name, 2 the value as written with its quotes,
// and 3, 4 or 5 the bare content for double quotes, single quotes or none. For id='x7' the name is
// (0,2), group 2 is (3,7), group 4 is (4,6) and the whole match is (0,7).
std::vector<Match> findAttributes(std::string_view s) {
  std::vector<Match> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t len = nameChar(s, pos, true);
    if (len == 0) {
      ++pos;
      continue;
    }
    // A failed attempt fails for every start inside the same name too: they all end there.
    size_t nameEnd = pos + len;
    while (nameEnd < s.size() && (len = nameChar(s, nameEnd, false)) > 0) nameEnd += len;
    size_t k = nameEnd;
    while (k < s.size() && asciiSpace(s[k])) ++k;
    // A name with no "=" after it yields no match; the scan resumes behind it, so the next
    // attribute is still read.
    if (k >= s.size() || s[k] != '=') {
      pos = nameEnd;
      continue;
    }
    ++k;
    while (k < s.size() && asciiSpace(s[k])) ++k;
    Match m;
    m.count = 6;
    for (auto& g : m.groups) g = {-1, -1};
    m.groups[1] = {static_cast<long>(pos), static_cast<long>(nameEnd)};
    size_t end = std::string_view::npos;
    if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
      size_t close = s.find(s[k], k + 1);
      if (close != std::string_view::npos) {
        m.groups[s[k] == '"' ? 3 : 4] = {static_cast<long>(k + 1), static_cast<long>(close)};
        end = close + 1;
      }
    }
    // An opening quote without its partner lands here too and becomes part of an unquoted value:
    // a="b c gives "b with the quote kept.
    if (end == std::string_view::npos) {
      size_t v = k;
      while (v < s.size() && !asciiSpace(s[v]) && s[v] != '>') ++v;
      // Nothing but the end of the text or a ">" follows the "=", so there is no value to report.
      if (v == k) {
        pos = nameEnd;
        continue;
      }
      m.groups[5] = {static_cast<long>(k), static_cast<long>(v)};
      end = v;
    }
    m.groups[2] = {
        m.groups[3].first >= 0 || m.groups[4].first >= 0 ? static_cast<long>(k) : m.groups[5].first,
        static_cast<long>(end)};
    m.groups[0] = {static_cast<long>(pos), static_cast<long>(end)};
    out.push_back(m);
    pos = end;
  }
  return out;
}

// Groups are the whole date, day, month and year. Only the shape is tested, so 45/13/2024 passes.
// In "123/4/2024" the attempt at the first digit fails and the one at the second finds 23/4/2024.
std::vector<Match> findDates(std::string_view s) {
  std::vector<Match> out;
  auto digits = [&](size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = 0; i < n; ++i) {
      if (!asciiDigit(s[at + i])) return false;
    }
    return true;
  };
  size_t pos = 0;
  while (pos < s.size()) {
    if (!asciiDigit(s[pos])) {
      ++pos;
      continue;
    }
    bool found = false;
    // \d{1,2} is greedy: two digits are tried before one, for day and month alike.
    for (size_t d = 2; d >= 1 && !found; --d) {
      if (!digits(pos, d) || pos + d >= s.size() || s[pos + d] != '/') continue;
      size_t mStart = pos + d + 1;
      for (size_t mo = 2; mo >= 1 && !found; --mo) {
        size_t y = mStart + mo + 1;
        if (!digits(mStart, mo) || mStart + mo >= s.size() || s[mStart + mo] != '/' ||
            !digits(y, 4)) {
          continue;
        }
        Match m;
        m.count = 4;
        m.groups = {{{static_cast<long>(pos), static_cast<long>(y + 4)},
                     {static_cast<long>(pos), static_cast<long>(pos + d)},
                     {static_cast<long>(mStart), static_cast<long>(mStart + mo)},
                     {static_cast<long>(y), static_cast<long>(y + 4)}}};
        out.push_back(m);
        pos = y + 4;
        found = true;
      }
    }
    // Advances a single byte, not past the whole run of digits, because a date may begin inside
    // it.
    if (!found) ++pos;
  }
  return out;
}

// Searches for the "?" and steps back over "notice" to test the full marker, any ASCII case. In
// "/notice?id=0042" the "?" is at 7, the match starts at 1 and group 1 is (11,15), leading zeros
// included. An occurrence without digits is passed over for a later one.
bool findNoticeID(std::string_view s, Match& m) {
  static constexpr std::string_view kMarker = "notice?id=";
  for (size_t at = s.find('?'); at != std::string_view::npos; at = s.find('?', at + 1)) {
    // Fewer than six bytes before the "?" leave no room for "notice", and the subtraction below
    // would wrap around.
    if (at < 6) continue;
    size_t start = at - 6, i = 0;
    while (i < kMarker.size() && start + i < s.size() && asciiLower(s[start + i]) == kMarker[i]) {
      ++i;
    }
    if (i != kMarker.size()) continue;
    size_t d = start + kMarker.size(), e = d;
    while (e < s.size() && asciiDigit(s[e])) ++e;
    if (e == d) continue;
    m.count = 2;
    m.groups = {{{static_cast<long>(start), static_cast<long>(e)},
                 {static_cast<long>(d), static_cast<long>(e)}}};
    return true;
  }
  return false;
}

// The last attribute of that name wins, which agrees with attrs, where a later one overwrites an
// earlier. Only the name in the text is folded, so `lowerName` must already be lower-case.
std::string attrValue(std::string_view attributeText, std::string_view lowerName) {
  const Match* last = nullptr;
  std::vector<Match> all = findAttributes(attributeText);
  for (const Match& m : all) {
    std::string_view name = m.group(attributeText, 1);
    if (name.size() == lowerName.size() &&
        std::equal(name.begin(), name.end(), lowerName.begin(),
                   [](char a, char b) { return asciiLower(a) == b; })) {
      last = &m;
    }
  }
  if (!last) return "";
  std::string value;
  // One of these groups at most is set and the others read as empty, so joining them gives the
  // value whatever its quoting.
  for (size_t g : {3, 4, 5}) value.append(last->group(attributeText, g));
  return htmlUnescape(value);
}

Attrs attrs(std::string_view attributeText) {
  Attrs out;
  for (const Match& m : findAttributes(attributeText)) {
    std::string value;
    for (size_t g : {3, 4, 5}) value.append(m.group(attributeText, g));
    std::string key(m.group(attributeText, 1));
    // Keys can hold the two non-ASCII letters that nameChar admits; only those take the general
    // conversion.
    if (std::all_of(key.begin(), key.end(), [](char c) { return (c & 0x80) == 0; })) {
      for (char& c : key) c = asciiLower(c);
    } else {
      key = base::toLower(key);
    }
    out[std::move(key)] = htmlUnescape(value);
  }
  return out;
}

namespace {

bool wordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether `s` holds `lower` at `at`, ASCII letters in any case.
bool hasFold(std::string_view s, size_t at, std::string_view lower) {
  if (at > s.size() || s.size() - at < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (asciiLower(s[at + i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace

// Cutting the text at `to` bounds every search in next(), and since only the tail goes, offsets
// still count from the start of the full text.
ElementScanner::ElementScanner(Element kind, std::string_view text, size_t from, size_t to)
    : kind_(kind),
      name_(kind == Element::Anchor    ? "a"
            : kind == Element::Heading ? "h"
                                       : "label"),
      s_(text.substr(0, std::min(to, text.size()))),
      pos_(from) {}

// Pairs an opening tag with the first closing tag of its kind, ignoring nesting; a heading opened
// as h2 may be closed by any of h1 to h5. Anchors report their attribute text and inner HTML, the
// other kinds the inner HTML alone. Once it returns false it keeps doing so, and `m` is left
// untouched.
bool ElementScanner::next(Match& m) {
  const bool digit = kind_ == Element::Heading;
  std::string_view s = s_;
  while (!done_) {
    size_t lt = s.find('<', pos_);
    if (lt == std::string_view::npos) break;
    // Moved on before the checks, so each `continue` below resumes after this "<".
    pos_ = lt + 1;
    size_t p = lt + 1;
    if (!hasFold(s, p, name_)) continue;
    p += name_.size();
    if (digit) {
      if (p >= s.size() || s[p] < '1' || s[p] > '5') continue;
      ++p;
    }
    // Rejects longer names, such as "<abbr" when looking for "<a".
    if (p < s.size() && wordByte(s[p])) continue;  // \b
    // Without a ">" or a closing tag after this candidate, no later one has them either.
    size_t gt = s.find('>', p);
    if (gt == std::string_view::npos) break;
    // A closing tag is "</", the name, a digit for headings and ">": 4 bytes for "</a>", 5 for
    // "</h2>".
    size_t close = gt + 1, closeLen = name_.size() + 3 + (digit ? 1 : 0);
    // Here `continue` steps one byte past the rejected "</" and looks for the next. The ">" must
    // follow the name directly, so "</a >" does not close the element.
    for (;; ++close) {
      close = s.find("</", close);
      if (close == std::string_view::npos) break;
      size_t q = close + 2;
      if (!hasFold(s, q, name_)) continue;
      q += name_.size();
      if (digit && (q >= s.size() || s[q] < '1' || s[q] > '5')) continue;
      if (digit) ++q;
      if (q < s.size() && s[q] == '>') break;
    }
    if (close == std::string_view::npos) break;
    const long b = static_cast<long>(lt), e = static_cast<long>(close + closeLen);
    if (kind_ == Element::Anchor) {
      m.count = 3;
      m.groups = {{{b, e},
                   {static_cast<long>(p), static_cast<long>(gt)},
                   {static_cast<long>(gt + 1), static_cast<long>(close)}}};
    } else {
      m.count = 2;
      m.groups = {{{b, e}, {static_cast<long>(gt + 1), static_cast<long>(close)}}};
    }
    // Resumes behind the closing tag, so an element nested in this one is not reported on its own.
    pos_ = close + closeLen;
    return true;
  }
  done_ = true;
  return false;
}

std::vector<Match> findElements(Element kind, std::string_view text, size_t from, size_t to) {
  std::vector<Match> out;
  ElementScanner scan(kind, text, from, to);
  for (Match m; scan.next(m);) out.push_back(m);
  return out;
}

namespace {

// The last element of a kind within [from, to), if any.
bool lastElement(Element kind, std::string_view text, size_t from, size_t to, Match& last) {
  // Scans forwards and overwrites `last` on each hit, because elements are recognised from their
  // opening tag. With no hit `last` keeps what it held.
  ElementScanner scan(kind, text, from, to);
  bool any = false;
  for (Match m; scan.next(m);) {
    last = m;
    any = true;
  }
  return any;
}

}  // namespace

std::string attr(const Attrs& a, const std::string& name) {
  auto it = a.find(name);
  return it == a.end() ? "" : it->second;
}

std::string text(std::string_view html) {
  // Tags out first, so that an escaped tag survives as text; then references decoded; then
  // runs of ASCII white space (spaceRe) made one space, a no-break space staying. The tag
  // loop does what tagRe does: from "<" to the next ">", a "<" without one staying. Without
  // any "&" nothing is decoded, and the runs can be collapsed while the tags go.
  const bool references = html.find('&') != std::string_view::npos;
  std::string out;
  out.reserve(html.size());
  auto put = [&](std::string_view run) {
    // With references around, collapsing has to wait: a decoded "&#32;" or "&#9;" is white space
    // as well and may join a run.
    if (references) {
      out.append(run);
      return;
    }
    for (char c : run) {
      if (asciiSpace(c)) {
        if (out.empty() || out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
  };
  for (size_t i = 0; i < html.size();) {
    size_t lt = html.find('<', i);
    // Without a "<" the npos carries over to `gt`, so a missing "<" and an unclosed one both copy
    // the rest as text.
    size_t gt = lt == std::string_view::npos ? lt : html.find('>', lt);
    if (gt == std::string_view::npos) {
      put(html.substr(i));
      break;
    }
    put(html.substr(i, lt - i));
    // The space keeps words apart that only a tag separated: "uno<br>dos" becomes "uno dos".
    put(" ");
    i = gt + 1;
  }
  if (references) {
    std::string decoded = htmlUnescape(out);
    out.clear();
    for (char c : decoded) {
      if (asciiSpace(c)) {
        if (out.empty() || out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
  }
  // Past the spaces, only a vertical tab (which spaceRe leaves) or a non-ASCII end (a
  // no-break space and the like) can still be white space.
  std::string_view t = out;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  auto mayBeSpace = [](char c) { return (c & 0x80) || c == '\v'; };
  if (!t.empty() && (mayBeSpace(t.front()) || mayBeSpace(t.back()))) t = base::trimSpace(t);
  return std::string(t);
}

// Uses the first date in `s`, read day first: "15/11/2024" gives "2024-11-15". Empty when there is
// none.
std::string isoDate(std::string_view s) {
  std::vector<Match> dates = findDates(s);
  if (dates.empty()) return "";
  const Match& m = dates.front();
  return std::string(m.group(s, 3)) + "-" + base::padLeft(m.group(s, 2), 2) + "-" +
         base::padLeft(m.group(s, 1), 2);
}

// Encodes in the application/x-www-form-urlencoded style. A name is repeated for each of its
// values and one with an empty list sends nothing: "a b" with "1" and "ñ" gives a+b=1&a+b=%C3%B1.
std::string formEncode(const std::map<std::string, std::vector<std::string>>& values) {
  static const char* hex = "0123456789ABCDEF";
  auto escape = [](std::string& out, std::string_view v) {
    // Unsigned, since a negative char would turn c >> 4 into a negative index.
    for (unsigned char c : v) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, list] : values) {  // std::map keeps names in byte order
    for (const std::string& v : list) {
      if (!out.empty()) out += '&';
      escape(out, name);
      out += '=';
      escape(out, v);
    }
  }
  return out;
}

// Expects a notice's heading and date ahead of its link: each is looked up between segStart, the
// end of the last accepted notice link, and the current anchor.
ListPage parseList(std::string_view html, const std::string& pageURL) {
  ListPage out;
  const LinkResolver resolveLink(pageURL);
  std::unordered_set<std::string> seen;
  size_t segStart = 0;
  ElementScanner anchors(Element::Anchor, html, 0, html.size());
  for (Match m; anchors.next(m);) {
    std::string href = attrValue(m.group(html, 1), "href");
    if (href.empty()) continue;
    Match id;
    if (findNoticeID(href, id)) {
      std::string number(id.group(href, 1));
      // A repeated ID does not move segStart, so the HTML before it stays available to the next
      // new notice. Anchors of other kinds leave it alone too.
      if (!seen.insert(number).second) continue;
      Notice n;
      n.ID = number;
      Match heading;
      // The last heading in the segment is the one nearest the link; earlier ones may belong to
      // the page's own titles.
      n.Title = lastElement(Element::Heading, html, segStart, m.begin(), heading)
                    ? text(heading.group(html, 1))
                    : "Aviso";
      std::string segmentText = text(html.substr(segStart, m.begin() - segStart));
      auto dates = findDates(segmentText);
      if (!dates.empty()) {
        // The nearest date is taken for the same reason. It is searched in the cleaned text, so
        // tags inside the segment cannot hide it as markup.
        const Match& d = dates.back();
        n.Date = isoDate(std::string_view(segmentText).substr(d.begin(), d.end() - d.begin()));
      }
      n.URL = resolveLink(href);
      out.notices.push_back(std::move(n));
      segStart = m.end();
      continue;
    }
    bool javascript = href.size() >= 10 && base::toLower(href.substr(0, 10)) == "javascript";
    // These links feed pagerInfo and the crawl in FindNotices. Repeats are kept here, and the
    // crawl drops them when queueing.
    if (href.find("notices") != std::string::npos && href[0] != '#' && !javascript) {
      out.links.push_back(resolveLink(href));
    }
  }
  return out;
}

NoticePage parseNotice(std::string_view html, const std::string& pageURL) {
  NoticePage out;
  const LinkResolver resolveLink(pageURL);
  std::set<std::string> seen;
  size_t segStart = 0;
  ElementScanner anchors(Element::Anchor, html, 0, html.size());
  for (Match m; anchors.next(m);) {
    Attrs a = attrs(m.group(html, 1));
    std::string href = attr(a, "href");
    if (href.find("getPldFtAvisoById") == std::string::npos) continue;
    std::string url = resolveLink(href);
    // Unlike in parseList, the segment advances for a repeated document as well, so its label
    // cannot be taken for that of the next one.
    size_t from = segStart;
    segStart = m.end();
    if (!seen.insert(url).second) continue;
    File f;
    f.URL = url;
    Match label;
    if (lastElement(Element::Label, html, from, m.begin(), label)) {
      f.Name = text(label.group(html, 1));
    }
    // The name falls back from the label to the link's title, then to its text, and last to a
    // number: with two files stored, the next becomes "Documento 3".
    if (f.Name.empty()) f.Name = text(attr(a, "title"));
    if (f.Name.empty()) f.Name = text(m.group(html, 2));
    if (f.Name.empty()) f.Name = "Documento " + std::to_string(out.files.size() + 1);
    out.files.push_back(std::move(f));
  }
  // The publication date: the first date within 60 bytes after "fecha de" (any case).
  std::string whole = text(html);
  static constexpr std::string_view kMarker = "fecha de";
  auto it = std::search(whole.begin(), whole.end(), kMarker.begin(), kMarker.end(),
                        [](char a, char b) { return asciiLower(a) == b; });
  if (it != whole.end()) {
    // The window starts at the marker itself, whose 8 bytes count towards the 60, so the date has
    // to end within the 52 that follow.
    out.date = isoDate(std::string_view(whole).substr(it - whole.begin(), 60));
  }
  return out;
}

// Derives the page size and the largest first index from the ranges in the links: 21-40 and 41-60
// give {20, 41}, from which FindNotices computes its URLs. {0, 0} means no usable pager and sends
// it to crawling instead.
std::pair<int64_t, int64_t> pagerInfo(const std::vector<std::string>& links) {
  auto number = [](std::string_view digits) {
    int64_t v = 0;
    // Saturates at 2^40, so a long run of digits cannot overflow and the sums made from the result
    // stay in range.
    for (char c : digits) v = std::min<int64_t>(v * 10 + (c - '0'), int64_t{1} << 40);
    return v;
  };
  int counted = 0;
  int64_t size = 0, largestFirst = 0;
  for (const std::string& link : links) {
    Subject s(link);
    Match m;
    if (!s.find(patterns().pagerRe, m)) continue;
    int64_t first = number(m.group(link, 1)), last = number(m.group(link, 2));
    // Drops reversed ranges and those starting at 0, such as the inf=0&sup=0 of the first page,
    // which say nothing about the size.
    if (first <= 0 || last < first) continue;
    ++counted;
    // The maximum, because the last page's range may be shorter, as in 41-47.
    size = std::max(size, last - first + 1);
    largestFirst = std::max(largestFirst, first);
  }
  // A single range might be that short last page, so two are required before the size is relied
  // on.
  if (counted >= 2 && size >= 1 && size <= 100) return {size, largestFirst};
  return {0, 0};
}

}  // namespace orvelo::portal
