#include "portal/scrape.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/text.hpp"
#include "portal/html_entities.hpp"

namespace orvelo::portal {

namespace {

const re2::RE2& compiled(const char* pattern) {
  // Leaked on purpose: the patterns live as long as the process and are shared read-only.
  return *new re2::RE2(pattern);
}

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

const Patterns& patterns() {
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

std::string_view Match::group(std::string_view text, size_t i) const {
  if (!has(i)) return {};
  return text.substr(groups[i].first, groups[i].second - groups[i].first);
}

Subject::Subject(std::string_view text) : original_(text) {
  // The engine does not let "." or "[^>]" take a byte that is not valid UTF-8; a copy of
  // the same length with such bytes as DEL lets them match, and the offsets still point
  // into the original.
  if (base::validUTF8(text)) return;
  searchable_.assign(text);
  for (size_t i = 0; i < text.size();) {
    base::Rune r = base::decodeRune(text, i);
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
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> g(n);
  if (!re.Match(re2::StringPiece(s.data(), s.size()), from, to, re2::RE2::UNANCHORED, g.data(),
                n)) {
    return false;
  }
  m.groups.assign(n, {-1, -1});
  for (int i = 0; i < n; ++i) {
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

Attrs attrs(std::string_view attributeText) {
  Attrs out;
  Subject s(attributeText);
  for (const Match& m : s.findAll(patterns().attrRe)) {
    std::string value;
    for (size_t g : {3, 4, 5}) value.append(m.group(attributeText, g));
    out[base::toLower(m.group(attributeText, 1))] = htmlUnescape(value);
  }
  return out;
}

std::string attr(const Attrs& a, const std::string& name) {
  auto it = a.find(name);
  return it == a.end() ? "" : it->second;
}

std::string text(std::string_view html) {
  // Tags out first, so that an escaped tag survives as text. The loop does what tagRe
  // does: from "<" to the next ">", a "<" without one staying.
  std::string stripped;
  stripped.reserve(html.size());
  for (size_t i = 0; i < html.size();) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      stripped.append(html.substr(i));
      break;
    }
    size_t gt = html.find('>', lt);
    if (gt == std::string_view::npos) {
      stripped.append(html.substr(i));
      break;
    }
    stripped.append(html.substr(i, lt - i));
    stripped += ' ';
    i = gt + 1;
  }
  std::string decoded = htmlUnescape(stripped);
  // Runs of ASCII white space (spaceRe) become one space; a no-break space is kept.
  std::string collapsed;
  collapsed.reserve(decoded.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    if (asciiSpace(decoded[i])) {
      while (i + 1 < decoded.size() && asciiSpace(decoded[i + 1])) ++i;
      collapsed += ' ';
    } else {
      collapsed += decoded[i];
    }
  }
  return std::string(base::trimSpace(collapsed));
}

std::string isoDate(std::string_view s) {
  Subject subject(s);
  Match m;
  if (!subject.find(patterns().dateRe, m)) return "";
  return std::string(m.group(s, 3)) + "-" + base::padLeft(m.group(s, 2), 2) + "-" +
         base::padLeft(m.group(s, 1), 2);
}

std::string formEncode(const std::map<std::string, std::vector<std::string>>& values) {
  static const char* hex = "0123456789ABCDEF";
  auto escape = [](std::string& out, std::string_view v) {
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

ListPage parseList(std::string_view html, const std::string& pageURL) {
  const Patterns& p = patterns();
  ListPage out;
  Subject page(html);
  std::set<std::string> seen;
  size_t segStart = 0;
  for (const Match& m : page.findAll(p.anchorRe)) {
    std::string href = attr(attrs(m.group(html, 1)), "href");
    if (href.empty()) continue;
    Subject target(href);
    Match id;
    if (target.find(p.noticeIDRe, id)) {
      std::string number(id.group(href, 1));
      if (!seen.insert(number).second) continue;
      Notice n;
      n.ID = number;
      auto headings = page.findAllIn(p.headingRe, segStart, m.begin());
      n.Title = headings.empty() ? "Aviso" : text(headings.back().group(html, 1));
      std::string segmentText = text(html.substr(segStart, m.begin() - segStart));
      auto dates = Subject(segmentText).findAll(p.dateRe);
      if (!dates.empty()) {
        const Match& d = dates.back();
        n.Date = isoDate(std::string_view(segmentText).substr(d.begin(), d.end() - d.begin()));
      }
      n.URL = resolve(pageURL, href);
      out.notices.push_back(std::move(n));
      segStart = m.end();
      continue;
    }
    bool javascript = href.size() >= 10 && base::toLower(href.substr(0, 10)) == "javascript";
    if (href.find("notices") != std::string::npos && href[0] != '#' && !javascript) {
      out.links.push_back(resolve(pageURL, href));
    }
  }
  return out;
}

NoticePage parseNotice(std::string_view html, const std::string& pageURL) {
  const Patterns& p = patterns();
  NoticePage out;
  Subject page(html);
  std::set<std::string> seen;
  size_t segStart = 0;
  for (const Match& m : page.findAll(p.anchorRe)) {
    Attrs a = attrs(m.group(html, 1));
    std::string href = attr(a, "href");
    if (href.find("getPldFtAvisoById") == std::string::npos) continue;
    std::string url = resolve(pageURL, href);
    size_t from = segStart;
    segStart = m.end();
    if (!seen.insert(url).second) continue;
    File f;
    f.URL = url;
    auto labels = page.findAllIn(p.labelRe, from, m.begin());
    if (!labels.empty()) f.Name = text(labels.back().group(html, 1));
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
    out.date = isoDate(std::string_view(whole).substr(it - whole.begin(), 60));
  }
  return out;
}

std::pair<int64_t, int64_t> pagerInfo(const std::vector<std::string>& links) {
  auto number = [](std::string_view digits) {
    int64_t v = 0;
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
    if (first <= 0 || last < first) continue;
    ++counted;
    size = std::max(size, last - first + 1);
    largestFirst = std::max(largestFirst, first);
  }
  if (counted >= 2 && size >= 1 && size <= 100) return {size, largestFirst};
  return {0, 0};
}

}  // namespace orvelo::portal
