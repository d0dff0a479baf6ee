// CSV records as Excel users get them from the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelo::base {

struct CsvStyle {
  bool crlf = false;      // end lines with CR LF (a CR inside a field is then dropped)
  bool quoteAll = false;  // quote every field, else only those that need it
};

// True when a field must be quoted: not empty and either exactly "\.", or holding a
// comma, a double quote, CR or LF, or beginning with white space.
bool csvNeedsQuotes(std::string_view field);

// One record with its line end.
std::string csvRecord(const std::vector<std::string>& fields, CsvStyle style = {});

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace orvelo::base
