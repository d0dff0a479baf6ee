// CSV records as Excel users get them from the program. Every CSV file the program writes
// goes through csvRecord, so that none of them can hand a spreadsheet a formula.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelo::base {

struct CsvStyle {
  bool crlf = false;        // end lines with CR LF (a CR inside a field is then dropped)
  bool quoteAll = false;    // quote every field, else only those that need it
  bool breaksAsIs = false;  // with crlf: CR and LF inside a field stay as they are
};

// True when a field must be quoted: not empty and either exactly "\.", or holding a
// comma, a double quote, CR or LF, or beginning with white space.
bool csvNeedsQuotes(std::string_view field);

// A spreadsheet runs a cell that begins with =, +, -, @, a tab or a CR as a formula, even
// inside quotes; such a cell gets an apostrophe in front, which keeps it text. Any other
// cell comes back as it is.
std::string csvGuard(std::string_view cell);
// A cell of a file the program wrote, as it was before csvGuard (a cell that was written
// beginning with an apostrophe and one of those characters loses the apostrophe).
std::string_view csvUnguard(std::string_view cell);

// One record with its line end, every field guarded.
std::string csvRecord(const std::vector<std::string>& fields, CsvStyle style = {});

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace orvelo::base
