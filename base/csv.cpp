/*
 * Builds CSV records in which no field can start a spreadsheet formula. Each field is first
 * guarded with an apostrophe if its first character calls for one, then quoted if its content or
 * the style requires it, with inner quotes doubled and line breaks adapted to the style.
 */
#include "base/csv.hpp"

#include "base/text.hpp"

namespace orvelo::base {

namespace {

bool formulaStart(std::string_view cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos;
}

}  // namespace

bool csvNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\." || field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return isSpace(decodeRune(field, 0).cp);
}

std::string csvGuard(std::string_view cell) {
  // Guarding a guarded cell changes nothing, so a writer that guards its cells itself (as
  // «Coincidencias» does) gets the same file through this one.
  if (formulaStart(cell)) return "'" + std::string(cell);
  return std::string(cell);
}

std::string_view csvUnguard(std::string_view cell) {
  // An apostrophe goes only if a formula character follows: '=1 becomes =1, while 'abc and a lone
  // apostrophe stay.
  if (cell.starts_with('\'') && formulaStart(cell.substr(1))) cell.remove_prefix(1);
  return cell;
}

std::string csvRecord(const std::vector<std::string>& fields, CsvStyle style) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    // Guarding comes before the quoting test because it changes the first character: a field
    // starting with a tab then starts with an apostrophe and needs no quotes on that account.
    const std::string f = csvGuard(fields[i]);
    if (!style.quoteAll && !csvNeedsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') {
        out += "\"\"";
      } else if (c == '\r' && style.crlf && !style.breaksAsIs) {
        // Dropping CR while each LF writes CR LF keeps an existing CR LF from becoming CR CR LF.
        continue;
      } else if (c == '\n' && style.crlf && !style.breaksAsIs) {
        out += "\r\n";
      } else {
        out += c;
      }
    }
    out += '"';
  }
  out += style.crlf ? "\r\n" : "\n";
  return out;
}

}  // namespace orvelo::base
