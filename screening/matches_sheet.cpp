// The «Coincidencias» workbook beside the CSV file: what the officer opens in a spreadsheet.
#include "screening/internal.hpp"

namespace orvelo::screening {

// A note already contained in the text is not added again, and the test is for a substring:
// «alias» is dropped when «alias corto» is there.
std::string joinNote(std::string_view notes, std::string_view note) {
  if (note.empty() || notes.find(note) != std::string_view::npos) return std::string(notes);
  if (notes.empty()) return std::string(note);
  return std::string(notes) + "; " + std::string(note);
}

sheet::Table matchesTable(std::vector<std::vector<std::string>> rows) {
  sheet::Table t{"Coincidencias", {matchColumns.begin(), matchColumns.end()}, {}};
  std::vector<bool> isDate;
  // The header alone decides which columns are dates; cells beyond its width stay text.
  for (const auto& name : t.header) isDate.push_back(name.starts_with("Fecha"));
  t.rows.reserve(rows.size());
  for (auto& row : rows) {
    std::vector<sheet::Cell> cells;
    cells.reserve(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
      const int32_t ymd = i < isDate.size() && isDate[i] ? parseDate(row[i]) : 0;
      if (ymd != 0) {
        // 20240315 splits into 2024, 3 and 15. When parseDate gives 0, the cell keeps its original
        // text.
        cells.emplace_back(sheet::Date{ymd / 10000, ymd / 100 % 100, ymd % 100});
      } else {
        cells.emplace_back(std::move(row[i]));
      }
    }
    t.rows.push_back(std::move(cells));
  }
  return t;
}

}  // namespace orvelo::screening
