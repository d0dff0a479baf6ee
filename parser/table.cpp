// Table sections of a letter and the rows read from them.
#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode_extra.hpp"
#include "parser/internal.hpp"
#include "parser/patterns.hpp"

namespace orvelo::parser {

namespace {
// The longest table a letter prints: the section ends after this many more lines.
constexpr size_t kMaxSectionLines = 60;

// A plain byte search: callers pass folded lines, so the markers must be written in folded form
// too.
bool containsAny(std::string_view s, const Markers& markers) {
  for (auto m : markers) {
    if (s.find(m) != std::string_view::npos) return true;
  }
  return false;
}

// s with the first occurrence of what replaced by one space.
void replaceFirst(std::string& s, std::string_view what) {
  // find would report an empty string at offset 0, and a stray space would be inserted there.
  if (what.empty()) return;
  size_t at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), " ");
}

// Counts ASCII digits only. Each is one byte and one character, so the result can be set against
// runeCount.
size_t digitCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c >= '0' && c <= '9';
  return n;
}

// A company's key with digits read for its letters («7MF910501326»): too few letters left
// for an RFC's shape, yet a valid key once repaired. A token of digits only is a number.
bool misreadRFC(std::string_view token) {
  size_t n = base::runeCount(token);
  // «7MF910501326» has 12 characters, 10 of them digits, so it goes on to normRFC, which decides.
  if (n != 12 || digitCount(token) == n) return false;
  return normRFC(token).valid;
}

// A key the scan lost a character or two of («TI9302085M8» for TII930208SM8): too short for
// a key, but with a key's mix of digits and letters that no name or other table cell has.
// It is kept as read, to be checked, rather than left in the name.
bool truncatedKey(std::string_view token) {
  size_t n = base::runeCount(token), digits = digitCount(token);
  // «TI9302085M8» passes with 11 characters, 8 digits and 3 others.
  return n >= 10 && n <= 11 && digits >= 5 && n - digits >= 2;
}

// Expects a match of Pat::Date, whose groups are day, month and year. The parts are joined with
// slashes, so a date read with dashes comes out in the same form.
std::string birthOf(const Match& m) {
  return fmt::format("{}/{}/{}", base::padLeft(m.g[1], 2), base::padLeft(m.g[2], 2), m.g[3]);
}

Record nameRecord(const std::string& name, const std::string& alias) {
  Record r;
  r.Nombre = name;
  r.Alias = alias;
  return r;
}
}  // namespace

// Takes what follows start on the first line that holds it, then the lines below until one holds a
// stop marker. Stops are not looked for in the start line itself. Without a start line the result
// is empty.
Lines section(const Lines& lines, std::string_view start, const Markers& stops) {
  Lines out;
  size_t i = 0;
  size_t at = std::string::npos;
  for (; i < lines.size(); ++i) {
    std::string f = fold(lines[i]);
    at = f.find(start);
    if (at != std::string::npos) {
      // Folding can change the byte length but not the number of characters, so the position is
      // carried over as a character count. In «País:» the folded PAIS: ends at byte 5 and the
      // original at byte 6, yet both end after 5 characters.
      size_t chars = base::runeCount(std::string_view(f).substr(0, at + start.size()));
      std::string_view line = lines[i];
      std::string_view tail = base::trimSpace(line.substr(base::runeOffset(line, chars)));
      // A tail of three bytes or fewer is taken for leftover marks and not for a row.
      if (tail.size() > 3) out.emplace_back(tail);
      break;
    }
  }
  for (++i; i < lines.size(); ++i) {
    if (containsAny(fold(lines[i]), stops)) break;
    out.push_back(lines[i]);
    // The test follows the push, so out ends with at most 61 lines, a tail from the start line
    // included.
    if (out.size() > kMaxSectionLines) break;
  }
  if (at == std::string::npos) out.clear();
  return out;
}

// Like section, but the table begins below the first line that Pat::TableHeader matches, and the
// header line itself is not returned.
Lines sectionHeader(const Lines& lines, const Markers& stops) {
  Lines out;
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    std::string f = fold(lines[i]);
    // The pattern is anchored at both ends, so blanks around the header would keep it from
    // matching.
    if (contains(re(Pat::TableHeader), base::trimSpace(f))) break;
  }
  for (++i; i < lines.size(); ++i) {
    std::string f = fold(lines[i]);
    if (containsAny(base::trimSpace(f), stops)) break;
    out.push_back(lines[i]);
    if (out.size() > kMaxSectionLines) break;
  }
  return out;
}

// Reads each line for a name, an alias, the two keys and a date. A name alone on its line waits in
// pending until a later line brings its key or date, another name arrives, or the lines run out.
// Rows that are still split between neighbouring records are joined by mergeRows.
std::vector<Record> rowsFrom(const Lines& lines) {
  std::vector<Record> records;
  std::string pending, pendingAlias;
  // A waiting name for which no key came is still stored, as a record with name and alias only.
  auto flushPending = [&] {
    if (!pending.empty()) records.push_back(nameRecord(pending, pendingAlias));
    pending.clear();
    pendingAlias.clear();
  };

  for (const std::string& raw : lines) {
    // Done before the line is cut into tokens: Pat::Token knows no brackets or bars, so a key with
    // one misread inside would fall into two pieces.
    std::string line = replaceAll(re(Pat::OCRSymbolToken), raw,
                                  [](std::string_view m) { return fixRFCSymbols(m); });
    auto [namePart, alias] = splitAlias(line);
    std::string f = fold(namePart);

    std::string curp;
    bool curpValid = false;
    for (const Match& t : findAll(re(Pat::Token), f)) {
      size_t n = base::runeCount(t.g[0]);
      size_t d = digitCount(t.g[0]);
      // A well-formed CURP has 18 characters with 7 or 8 digits; the wider ranges leave room for a
      // character lost or added and for misread letters.
      if (n >= 17 && n <= 19 && d >= 5 && d <= 10) {
        Repaired c = normCURP(t.g[0]);
        curp = c.text;
        curpValid = c.valid;
        std::string token(t.g[0]);
        replaceFirst(namePart, token);
        // The token comes from folded text and is in capitals, so a key written in lower case
        // needs this second try.
        replaceFirst(namePart, base::toLower(token));
        // The matches are views into f, so t must not be used after this assignment; the break has
        // to follow. Refolding keeps the CURP out of the RFC search below.
        f = fold(namePart);
        break;
      }
    }

    bool hasRFC = false;
    Repaired rfc;
    std::string rfcToken;
    for (const Match& t : findAll(re(Pat::Token), f)) {
      if (looksRFC(t.g[0]) || misreadRFC(t.g[0])) {
        hasRFC = true;
        rfc = normRFC(t.g[0]);
        rfcToken = std::string(t.g[0]);
        break;
      }
    }
    // A separate pass, so that a complete key anywhere on the line wins over a truncated one in
    // front of it.
    for (const Match& t : findAll(re(Pat::Token), f)) {
      if (hasRFC) break;
      if (truncatedKey(t.g[0])) {
        hasRFC = true;
        rfc = {std::string(t.g[0]), false};
        rfcToken = rfc.text;
      }
    }

    bool nameLine = isNameLine(namePart);
    Match dm;
    bool hasDate = findFirst(re(Pat::Date), namePart, &dm);
    if (!hasRFC && !nameLine && !hasDate) {
      // A line with none of name, date, RFC, CURP or alias adds nothing. With only a CURP or an
      // alias it belongs to the waiting name, or else to the last record.
      if (curp.empty() && alias.empty()) continue;
      if (!pending.empty()) {
        pendingAlias = joinAlias(pendingAlias, alias);
        // A CURP completes the waiting name and the row is stored; an alias alone leaves it
        // waiting.
        if (!curp.empty()) {
          Record r = nameRecord(pending, pendingAlias);
          r.CURP = curp;
          if (!curpValid) r.Revisar = "CURP dudosa (OCR)";
          records.push_back(r);
          pending.clear();
          pendingAlias.clear();
        }
      } else if (!records.empty()) {
        Record& last = records.back();
        last.Alias = joinAlias(last.Alias, alias);
        // A CURP already read for the record is kept.
        if (!curp.empty() && last.CURP.empty()) {
          last.CURP = curp;
          if (!curpValid) last.Revisar = joinNote(last.Revisar, "CURP dudosa (OCR)");
        }
      }
      continue;
    }

    std::string birth = hasDate ? birthOf(dm) : "";

    std::string u;
    // On a line with an RFC the name is what stands before the key. The key's place is found in f
    // and carried to namePart as a character count.
    if (hasRFC) {
      std::string_view part = namePart;
      size_t at = f.find(rfcToken);
      if (at != std::string::npos) {
        size_t chars = base::runeCount(std::string_view(f).substr(0, at));
        part = part.substr(0, base::runeOffset(part, chars));
      }
      std::string p(part);
      if (contains(re(Pat::Date), p)) {
        p = replaceAll(re(Pat::Date), p, [](std::string_view) { return std::string(" "); });
      }
      if (isNameLine(p)) u = cleanName(p);
    } else if (nameLine && birth.empty()) {
      // Only a name: the previous waiting name is stored first, then this one waits for the lines
      // below.
      if (curp.empty()) {
        flushPending();
        pending = cleanName(namePart);
        pendingAlias = alias;
        continue;
      }
      u = cleanName(namePart);
    } else if (!curp.empty() && nameLine) {
      u = cleanName(namePart);
    }

    std::string name, rowAlias;
    // A name on this line wins and sends the waiting one out as its own record; otherwise the
    // waiting name belongs to the key or date just read.
    if (!u.empty()) {
      flushPending();
      name = u;
      rowAlias = alias;
    } else if (!pending.empty()) {
      name = pending;
      rowAlias = joinAlias(pendingAlias, alias);
      pending.clear();
      pendingAlias.clear();
    } else {
      rowAlias = alias;
    }

    Record* last = records.empty() ? nullptr : &records.back();
    // A line with a date but no name and no RFC completes the last record, unless that one already
    // has both RFC and date and so cannot be missing it.
    bool newRow = !name.empty() || last == nullptr ||
                  (!last->RFC.empty() && !last->FechaNac.empty()) || hasRFC;
    if (newRow) {
      Record r = nameRecord(name, rowAlias);
      r.RFC = hasRFC ? rfc.text : "";
      r.CURP = curp;
      r.FechaNac = birth;
      if (hasRFC && (!rfc.valid || namePart.find(kRepairMarker) != std::string::npos)) {
        r.Revisar = "RFC dudoso (OCR)";
      }
      if (!curp.empty() && !curpValid) r.Revisar = joinNote(r.Revisar, "CURP dudosa (OCR)");
      // A nameless RFC goes into the last record when that one has none; otherwise it becomes a
      // row of its own.
      if (!name.empty() || last == nullptr || !last->RFC.empty() || !hasRFC) {
        records.push_back(r);
      } else {
        last->RFC = rfc.text;
        if (!rfc.valid) last->Revisar = "RFC dudoso (OCR)";
      }
    } else if (last->FechaNac.empty()) {
      last->FechaNac = birth;
    }
  }
  flushPending();
  return mergeRows(records);
}

// Joins neighbouring records that are parts of one row. cur gathers what follows it and is stored
// only when the next record does not fit, so one row can absorb several records.
std::vector<Record> mergeRows(const std::vector<Record>& rows) {
  std::vector<Record> out;
  if (rows.empty()) return out;
  Record cur = rows[0];
  for (size_t j = 1; j < rows.size(); ++j) {
    const Record& nxt = rows[j];
    // The key was read above its name: a nameless row with a key takes the name from a next row
    // that has no key.
    if (cur.Nombre.empty() && (!cur.RFC.empty() || !cur.CURP.empty()) && !nxt.Nombre.empty() &&
        nxt.RFC.empty() && nxt.CURP.empty()) {
      cur.Nombre = nxt.Nombre;
      cur.Alias = joinAlias(cur.Alias, nxt.Alias);
      cur.Revisar = joinNote(cur.Revisar, nxt.Revisar);
      continue;
    }
    // The opposite order, name first and RFC below. A CURP or date that cur already has is kept.
    if (!cur.Nombre.empty() && cur.RFC.empty() && nxt.Nombre.empty() && !nxt.RFC.empty()) {
      cur.Revisar = joinNote(cur.Revisar, nxt.Revisar);
      cur.RFC = nxt.RFC;
      if (cur.CURP.empty()) cur.CURP = nxt.CURP;
      if (cur.FechaNac.empty()) cur.FechaNac = nxt.FechaNac;
      continue;
    }
    // A company name broken over two lines: \"CONSTRUCTORA DEL NORTE\" has a company word but no
    // legal form, and \"Y ASOCIADOS SA DE CV\" has the form in five words, so they become one
    // name. The limit of six words keeps a full company name of greater length from being glued
    // on.
    if (!cur.Nombre.empty() && !nxt.Nombre.empty() && cur.RFC.empty()) {
      std::string fc = fold(cur.Nombre), fn = fold(nxt.Nombre);
      if (!contains(re(Pat::CompanyForm), fc) && contains(re(Pat::CompanyWord), fc) &&
          contains(re(Pat::CompanyForm), fn) && base::fields(nxt.Nombre).size() <= 6) {
        cur.Nombre = concat({cur.Nombre, " ", nxt.Nombre});
        cur.Alias = joinAlias(cur.Alias, nxt.Alias);
        cur.RFC = nxt.RFC;
        cur.CURP = nxt.CURP;
        cur.Revisar = joinNote(cur.Revisar, nxt.Revisar);
        continue;
      }
    }
    out.push_back(cur);
    cur = nxt;
  }
  out.push_back(cur);
  return out;
}

}  // namespace orvelo::parser
