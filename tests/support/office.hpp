// The real spreadsheet program, headless: it saves the files a test reads (as an officer's
// spreadsheet would) and opens the files the program wrote (as the officer will).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvelo::testing {

class Office {
 public:
  // A private profile under `work`, so that tests running at once never share one.
  explicit Office(std::filesystem::path work);

  // Converts `file` to `format` ("xlsx", "ods", "csv", "fods", or a filter such as
  // "csv:Text - txt - csv (StarCalc):44,34,76"), into a folder of its own, and gives the
  // path written. `inFilter` names how to read the source (empty: by its extension).
  // Fails the current test (and gives an empty path) when nothing was written.
  std::filesystem::path convert(const std::filesystem::path& file, const std::string& format,
                                const std::string& inFilter = "");

 private:
  std::filesystem::path work_;
  int runs_ = 0;
};

// One cell as the spreadsheet holds it, read from a flat OpenDocument file it wrote.
struct OfficeCell {
  std::string type;     // office:value-type: "string", "float", "date", … ("" when empty)
  std::string value;    // office:value, office:date-value, or the string itself
  std::string text;     // what the cell shows (its paragraphs joined by line feeds)
  std::string formula;  // table:formula, when the cell has one
};
using OfficeSheet = std::vector<std::vector<OfficeCell>>;

// Every sheet of a .fods file, rows and columns as repeated in the file (trailing empty
// cells and rows dropped).
std::vector<OfficeSheet> readFods(const std::filesystem::path& file);

}  // namespace orvelo::testing
