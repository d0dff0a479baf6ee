// Text files as core systems export them: encodings, CSV records and dates.
#include <array>
#include <charconv>
#include <cstring>
#include <istream>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "screening/internal.hpp"

namespace orvelo::screening {

namespace {

// Windows-1252's 0x80–0x9F; the rest of its upper half is Latin-1. Undefined codes read as
// U+FFFD.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// A cut at kMaxCellBytes may split a character; drop the broken tail.
void trimBrokenTail(std::string& cell) {
  if (cell.size() < kMaxCellBytes) return;
  size_t i = cell.size();
  while (i > 0 && (static_cast<unsigned char>(cell[i - 1]) & 0xC0) == 0x80) --i;
  if (i > 0 && static_cast<unsigned char>(cell[i - 1]) >= 0xC0) cell.resize(i - 1);
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int toInt(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

bool validDay(int y, int m, int d) {
  static constexpr std::array<int, 12> days = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1800 || y > 2200 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m != 2 || d <= 28 || leap;
}

// Civil date from days since 1970-01-01.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// Excel's serial (1900 date system, with its phantom 29 February 1900) as a civil date.
bool serialDate(std::string_view s, int& y, int& m, int& d) {
  const size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  if (!allDigits(whole) || whole.size() > 6) return false;
  if (dot != std::string_view::npos && !allDigits(s.substr(dot + 1))) return false;
  int serial = toInt(whole);
  // A bare year is no serial, though it would make one.
  if (serial < 1 || serial == 60 || (serial >= 1800 && serial <= 2200)) return false;
  if (serial < 60) ++serial;  // before the phantom day the count runs one short
  civilFromDays(serial - 25569, y, m, d);
  return validDay(y, m, d);
}

}  // namespace

std::string decodeText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string out;
  appendDecoded(bytes, out);
  return out;
}

void appendDecoded(std::string_view bytes, std::string& out) {
  if (base::validUTF8(bytes)) {
    out.append(bytes);
    return;
  }
  // Sequence by sequence, so that a UTF-8 file with a few stray bytes keeps its accents and a
  // Windows-1252 file (whose accented letters are never followed by continuation bytes in
  // Spanish text) reads whole.
  out.reserve(out.size() + bytes.size() + bytes.size() / 8);
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const base::Rune r = base::decodeRune(bytes, i);
    if (r.cp != base::kReplacement) {
      out.append(bytes.substr(i, r.len));
    } else if (r.len > 1) {
      base::appendRune(out, base::kReplacement);  // a surrogate or beyond U+10FFFF
    } else {
      base::appendRune(out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    i += r.len;
  }
}

CsvParser::CsvParser(char sep) : sep_(sep) {}

void CsvParser::append(std::string_view s) {
  if (cell_.size() < kMaxCellBytes) cell_.append(s.substr(0, kMaxCellBytes - cell_.size()));
}

void CsvParser::endCell() {
  trimBrokenTail(cell_);
  if (row_.size() < kMaxColumns) row_.push_back(cell_);
  cell_.clear();
}

bool CsvParser::endRow(const RowVisitor& visit) {
  const bool more = visit(row_);
  row_.clear();
  return more;
}

bool CsvParser::feed(std::string_view text, const RowVisitor& visit) {
  const size_t n = text.size();
  size_t i = 0;
  auto lineOrSep = [this](char c) { return c == sep_ || c == '\n' || c == '\r'; };
  while (i < n) {
    switch (state_) {
      case State::AfterCR:
        state_ = State::Start;
        if (text[i] == '\n') ++i;
        break;
      case State::Start:
        if (text[i] == '"') {
          state_ = State::Quoted;
          ++i;
        } else {
          state_ = State::Plain;
        }
        break;
      case State::Quoted: {
        const size_t q = text.find('"', i);
        if (q == std::string_view::npos) {
          append(text.substr(i));
          return true;
        }
        append(text.substr(i, q - i));
        i = q + 1;
        state_ = State::QuoteInQuoted;
        break;
      }
      case State::QuoteInQuoted:
        // A closing quote counts only before a separator or a line end; a doubled one is a
        // quote, and any other is kept as written.
        if (text[i] == '"') {
          append("\"");
          ++i;
          state_ = State::Quoted;
        } else if (lineOrSep(text[i])) {
          state_ = State::Plain;
        } else {
          append("\"");
          state_ = State::Quoted;
        }
        break;
      case State::Plain: {
        size_t end = i;
        while (end < n && !lineOrSep(text[end])) ++end;
        append(text.substr(i, end - i));
        i = end;
        if (i == n) return true;
        const char c = text[i++];
        endCell();
        if (c == sep_) {
          state_ = State::Start;
          afterSep_ = true;
          break;
        }
        afterSep_ = false;
        state_ = c == '\r' ? State::AfterCR : State::Start;
        if (!endRow(visit)) return false;
        break;
      }
    }
    if (state_ != State::Start) afterSep_ = false;
  }
  return true;
}

bool CsvParser::finish(const RowVisitor& visit) {
  const State last = std::exchange(state_, State::Start);
  if (last == State::AfterCR || (last == State::Start && !afterSep_)) return true;
  if (last == State::Start) {
    row_.emplace_back();  // a separator ending the text leaves one empty cell
  } else {
    endCell();
  }
  afterSep_ = false;
  return endRow(visit);
}

base::Error forEachTextRow(const BlockSource& source, const FirstBlock& first,
                           const RowVisitor& visit,
                           const std::function<bool(int64_t)>& afterBlock) {
  std::string raw, text;
  size_t carried = 0;
  int64_t done = 0;
  std::optional<CsvParser> parser;
  for (bool more = true; more;) {
    // A whole block, however little each read gives, so that a piece never ends inside a
    // character or the byte-order mark for want of bytes.
    raw.resize(carried + kBlockBytes);
    size_t filled = carried;
    bool end = false;
    while (filled < raw.size() && !end) {
      const int64_t got = source(raw.data() + filled, raw.size() - filled);
      if (got < 0) return base::Error("");
      filled += static_cast<size_t>(got);
      done += got;
      end = got == 0;
    }
    raw.resize(filled);
    std::string_view block = raw;
    if (!parser && block.starts_with("\xEF\xBB\xBF")) block.remove_prefix(3);
    // Cut after the last ASCII byte, where no character can be split; the rest waits for
    // the next block.
    size_t cut = block.size();
    if (!end) {
      while (cut > 0 && static_cast<unsigned char>(block[cut - 1]) >= 0x80) --cut;
      if (cut == 0) cut = block.size();  // no ASCII at all: nothing to keep whole
    }
    text.clear();
    appendDecoded(block.substr(0, cut), text);
    if (!parser) {
      char sep = ',';
      if (base::Error err = first(raw, text, sep)) return err;
      parser.emplace(sep);
    }
    more = parser->feed(text, visit);
    if (more && end) {
      parser->finish(visit);
      more = false;
    }
    carried = block.size() - cut;
    std::memmove(raw.data(), block.data() + cut, carried);
    if (afterBlock && !afterBlock(done)) more = false;
  }
  return base::Error();
}

BlockSource memorySource(std::string_view bytes) {
  return [bytes, at = size_t{0}](char* buf, size_t n) mutable {
    const size_t k = std::min(n, bytes.size() - at);
    std::memcpy(buf, bytes.data() + at, k);
    at += k;
    return static_cast<int64_t>(k);
  };
}

BlockSource streamSource(std::istream& in) {
  return [&in](char* buf, size_t n) -> int64_t {
    in.read(buf, static_cast<std::streamsize>(n));
    if (in.bad()) return -1;
    return in.gcount();
  };
}

void forEachCsvRow(std::string_view text, char sep, const RowVisitor& visit) {
  CsvParser parser(sep);
  if (parser.feed(text, visit)) parser.finish(visit);
}

std::string serialToDate(std::string_view s) {
  int y, m, d;
  if (!serialDate(s, y, m, d)) return "";
  std::string out = base::padLeft(std::to_string(d), 2) + "/" + base::padLeft(std::to_string(m), 2);
  return out + "/" + std::to_string(y);
}

DateRead readDate(std::string_view s) {
  s = base::trimSpace(s);
  const size_t cut = s.find_first_of(" T");
  if (cut != std::string_view::npos) s = s.substr(0, cut);
  int y = 0, m = 0, d = 0;
  if (serialDate(s, y, m, d)) return {y > 1900 ? y * 10000 + m * 100 + d : 0, false};
  std::array<std::string_view, 3> part;
  size_t k = 0, start = 0;
  for (size_t i = 0; i <= s.size() && k < 3; ++i) {
    if (i == s.size() || s[i] == '/' || s[i] == '-' || s[i] == '.') {
      part[k++] = s.substr(start, i - start);
      start = i + 1;
      if (i < s.size() && k == 3) return {};  // more than three parts
    }
  }
  if (k != 3 || !allDigits(part[0]) || !allDigits(part[1]) || !allDigits(part[2])) return {};
  bool guessed = false;
  if (part[0].size() == 4 && part[1].size() <= 2 && part[2].size() <= 2) {
    y = toInt(part[0]), m = toInt(part[1]), d = toInt(part[2]);
  } else if (part[0].size() <= 2 && part[1].size() <= 2 && part[2].size() == 4) {
    d = toInt(part[0]), m = toInt(part[1]), y = toInt(part[2]);
  } else if (part[0].size() <= 2 && part[1].size() <= 2 && part[2].size() == 2) {
    // What a spreadsheet saving in the short date format leaves.
    d = toInt(part[0]), m = toInt(part[1]), y = toInt(part[2]);
    guessed = y < kTwoDigitYearPivot;
    y += y < kTwoDigitYearPivot ? 2000 : 1900;
  } else {
    return {};
  }
  // Core systems write 01/01/1900 (serial 1) for a birth date they do not have.
  if (!validDay(y, m, d) || y <= 1900) return {};
  return {y * 10000 + m * 100 + d, guessed};
}

int32_t parseDate(std::string_view s) { return readDate(s).ymd; }

std::string dayFirst(std::string_view s) {
  const int32_t ymd = parseDate(s);
  if (ymd == 0) return std::string(s);
  return base::padLeft(std::to_string(ymd % 100), 2) + "/" +
         base::padLeft(std::to_string(ymd / 100 % 100), 2) + "/" + std::to_string(ymd / 10000);
}

std::string centuryNote(std::string_view birth) {
  if (!readDate(birth).centuryGuessed) return "";
  return "año de dos cifras en la fecha de nacimiento del cliente: «" +
         std::string(base::trimSpace(birth)) + "» se leyó " + dayFirst(birth);
}

}  // namespace orvelo::screening
