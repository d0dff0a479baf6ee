/*
 * Joins fields into one comma-separated record, quoting a field when the style or its content
 * calls for it.
 */
#include "base/csv.hpp"

#include "base/text.hpp"

namespace orvelo::base {

bool csvNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\." || field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return isSpace(decodeRune(field, 0).cp);
}

std::string csvRecord(const std::vector<std::string>& fields, CsvStyle style) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (!style.quoteAll && !csvNeedsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') {
        out += "\"\"";
      } else if (c == '\r' && style.crlf) {
        // The CR of an existing CR LF is dropped here and the LF branch writes both, so "a\r\nb"
        // does not become "a\r\r\nb".
        continue;
      } else if (c == '\n' && style.crlf) {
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
