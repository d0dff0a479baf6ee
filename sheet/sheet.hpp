// Workbooks the officer opens in a spreadsheet: one sheet, a header row, then the rows as
// the program wrote them. Every text stays text (a key keeps its zeros and all its digits, a
// cell that starts with "=" is never a formula) and a date is a real date shown dd/mm/aaaa.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace orvelo::sheet {

struct Date {
  int year = 0, month = 0, day = 0;
};

// A cell is a text, shown as written, or a date. A date before 1 March 1900, where
// spreadsheets do not agree on the day count, is written as the text dd/mm/aaaa.
using Cell = std::variant<std::string, Date>;

struct Table {
  std::string name;                 // the sheet's tab; characters a tab cannot hold are dropped
  std::vector<std::string> header;  // bold, frozen above the rows
  std::vector<std::vector<Cell>> rows;
};

// The workbook's bytes (an XLSX file). No cell holds a formula; text that is not UTF-8 is
// repaired, characters XML cannot carry are written in the spreadsheet's own escape, and a
// text past the 32 767 characters a cell holds is cut there.
std::string workbook(const Table& table);

// The workbook written whole or not at all, readable by the user only, as the program's
// other files. A table past what one sheet holds (1 048 576 rows, 16 384 columns) is
// refused, so that no spreadsheet meets a file it cannot open.
base::Error writeWorkbook(const std::filesystem::path& file, const Table& table);

}  // namespace orvelo::sheet
