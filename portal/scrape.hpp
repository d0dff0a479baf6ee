// The portal's pages read without an HTML parser: a fixed set of patterns and the small
// operations built on them. Every operation takes any bytes (invalid UTF-8, unterminated
// tags, huge pages) without failing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "portal/portal.hpp"

namespace re2 {
class RE2;
}

namespace orvelo::portal {

// The patterns of the portal client, compiled once.
struct Patterns {
  const re2::RE2& formRe;
  const re2::RE2& fieldRe;
  const re2::RE2& attrRe;
  const re2::RE2& anchorRe;
  const re2::RE2& noticeIDRe;
  const re2::RE2& dateRe;
  const re2::RE2& headingRe;
  const re2::RE2& labelRe;
  const re2::RE2& tagRe;
  const re2::RE2& spaceRe;
  const re2::RE2& passwordRe;
  const re2::RE2& casfimRe;
  const re2::RE2& razonRe;
  const re2::RE2& casfimTextRe;
  const re2::RE2& pagerRe;
};
const Patterns& patterns();

// One match: byte ranges into the searched text, {-1, -1} for a group that took no part.
struct Match {
  static constexpr size_t kMaxGroups = 8;                  // the patterns have at most 5 groups
  std::array<std::pair<long, long>, kMaxGroups> groups{};  // [0] is the whole match
  size_t count = 0;                                        // groups in use
  bool has(size_t i) const { return i < count && groups[i].first >= 0; }
  std::string_view group(std::string_view text, size_t i) const;
  long begin() const { return groups[0].first; }
  long end() const { return groups[0].second; }
};

// Searches over a text as it was received. Invalid UTF-8 bytes match as one character
// each (a "." or a "[^>]" takes them), like a replacement character would.
class Subject {
 public:
  explicit Subject(std::string_view text);
  std::string_view text() const { return original_; }
  // Every non-overlapping match, left to right.
  std::vector<Match> findAll(const re2::RE2& re) const;
  // The first match starting at or after `from`.
  bool find(const re2::RE2& re, Match& m, size_t from = 0) const;
  bool contains(const re2::RE2& re) const;
  // The same within the bytes [from, to): the text after `to` is not seen.
  std::vector<Match> findAllIn(const re2::RE2& re, size_t from, size_t to) const;
  bool findIn(const re2::RE2& re, Match& m, size_t from, size_t to) const;

 private:
  std::string_view original_;
  std::string searchable_;  // same length; invalid bytes as 0x7F
};

// The matches of anchorRe, headingRe or labelRe within [from, to), with the same groups
// (anchors: attribute text and inner HTML; headings and labels: inner HTML). A scanner does
// exactly what those patterns do: the list pages hold thousands of links, and the general
// engine's cost per match would dominate reading them.
enum class Element { Anchor, Heading, Label };
std::vector<Match> findElements(Element kind, std::string_view text, size_t from, size_t to);

// The same one match at a time.
class ElementScanner {
 public:
  ElementScanner(Element kind, std::string_view text, size_t from, size_t to);
  bool next(Match& m);

 private:
  Element kind_;
  std::string_view name_;
  std::string_view s_;
  size_t pos_;
  bool done_ = false;
};

// Likewise for attrRe (groups 1 name, 3/4/5 the double-quoted, single-quoted or unquoted
// value), dateRe (day, month, year) and noticeIDRe (the number), all matches left to
// right; findNoticeID gives the first.
std::vector<Match> findAttributes(std::string_view text);
std::vector<Match> findDates(std::string_view text);
bool findNoticeID(std::string_view text, Match& m);

using Attrs = std::map<std::string, std::string>;

// Attribute name (lower case) → unescaped value, the last one of a name winning; bare
// attributes such as "checked" are not recorded.
Attrs attrs(std::string_view attributeText);
// The value of one attribute (name given in lower case) as attrs() would give it.
std::string attrValue(std::string_view attributeText, std::string_view lowerName);
// Looks a name up, empty when absent.
std::string attr(const Attrs& a, const std::string& name);

// HTML as one line of plain text: tags become spaces, references are decoded, runs of
// ASCII white space become one space, and the ends are trimmed of any white space.
std::string text(std::string_view html);

// The first day/month/year date of a text as YYYY-MM-DD (no range check), or empty.
std::string isoDate(std::string_view s);

// Appends `s` to `out` with every byte for which `keep` is false written as %XX
// (upper-case hexadecimal, as browsers send it).
template <class Keep>
void appendPercentEncoded(std::string& out, std::string_view s, Keep keep) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

// `link` made absolute against `pageURL` by the rules of RFC 3986 reference resolution;
// `link` unchanged when either does not parse.
std::string resolve(const std::string& pageURL, const std::string& link);
// resolve() against one page URL, parsed once for all the links of the page.
class LinkResolver {
 public:
  explicit LinkResolver(const std::string& pageURL);
  ~LinkResolver();
  std::string operator()(const std::string& link) const;

 private:
  struct Base;
  std::unique_ptr<Base> base_;
};

// Whether `ref` parses as a URL reference (absolute or relative).
bool validURL(const std::string& ref);
// The decoded path of a URL (no query), empty when it does not parse.
std::string urlPath(const std::string& url);

// Form values encoded as application/x-www-form-urlencoded: names in byte order, each
// name's values in their order, "+" for space and upper-case %XX for other bytes outside
// letters, digits and "-._~".
std::string formEncode(const std::map<std::string, std::vector<std::string>>& values);

// A notice-list page: its notices in page order, and its paging links.
struct ListPage {
  std::vector<Notice> notices;
  std::vector<std::string> links;
};
ListPage parseList(std::string_view html, const std::string& pageURL);

// A notice page: its documents in page order and its publication date (or empty).
struct NoticePage {
  std::vector<File> files;
  std::string date;
};
NoticePage parseNotice(std::string_view html, const std::string& pageURL);

// The page size and the largest first row the paging links show, both 0 without a
// usable numbered pager.
std::pair<int64_t, int64_t> pagerInfo(const std::vector<std::string>& links);

}  // namespace orvelo::portal
