/*
 * Turns extract rows into CSV files and merges a run's rows with those of earlier runs. In a
 * merge, appendAccumulated loads the old file whole, has readCSVLenient split it into records,
 * maps their columns to the present layout, filters them by file name and by recordKey, and passes
 * what stays plus the new rows to writeCSVAll. Nothing is written before that last step, so an
 * early return leaves the old extract as it was.
 */
#include "ocr/extract_csv.hpp"

#include <map>
#include <set>
#include <system_error>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "parser/parser.hpp"

namespace orvelo::ocr {

namespace fs = std::filesystem;

// The bars keep the borders between the parts: "12" with "3" joins as "12|3|", "1" with "23" as
// "1|23|". Folding comes last, over the joined text, so callers pass the parts as they stand.
std::string recordKey(std::string_view oficio, std::string_view nombre, std::string_view rfc) {
  std::string joined;
  joined.reserve(oficio.size() + nombre.size() + rfc.size() + 2);
  joined.append(oficio).append("|").append(nombre).append("|").append(rfc);
  return parser::fold(joined);
}

base::Error writeCSVAll(const fs::path& path, const std::vector<std::string>& header,
                        const std::vector<std::vector<std::string>>& rows) {
  base::ignoreError(base::makeDirs(path.parent_path()));
  const base::CsvStyle style{.crlf = true, .quoteAll = true, .breaksAsIs = true};
  std::string content(base::kUtf8Bom);
  content += base::csvRecord(header, style);
  for (const auto& row : rows) content += base::csvRecord(row, style);
  return base::writeFileAtomic(path, content,
                               fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::others_read);
}

namespace {

// The physical lines of `data`, each with its "\n" (a CR LF end counts as "\n"; the last
// line may lack it, and then loses a trailing CR).
class LineSource {
 public:
  explicit LineSource(std::string_view data) : data_(data) {}

  // "a\r\nb" comes out as "a\n" and then "b". Data that ends in a line break gives no extra empty
  // line, since pos_ then equals the size.
  bool next(std::string& line) {
    if (pos_ >= data_.size()) return false;
    size_t nl = data_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      line.assign(data_.substr(pos_));
      pos_ = data_.size();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.assign(data_.substr(pos_, nl + 1 - pos_));
    pos_ = nl + 1;
    if (line.size() >= 2 && line[line.size() - 2] == '\r') {
      line.erase(line.size() - 2, 1);
    }
    return true;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

size_t lineEndLen(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

}  // namespace

std::vector<std::vector<std::string>> readCSVLenient(std::string_view data) {
  std::vector<std::vector<std::string>> records;
  LineSource source(data);
  std::string line;
  for (;;) {
    bool have = false;
    while (source.next(line)) {
      if (line.size() == lineEndLen(line)) continue;  // empty lines hold no record
      have = true;
      break;
    }
    if (!have) break;

    std::vector<std::string> record;
    std::string_view rest = line;
    std::string held;  // backing for `rest` once the field spans several lines
    for (;;) {
      // An unquoted field runs to the next comma or the line end. After a final comma `rest` is a
      // lone line end or empty, so "a,\n" gives "a" and an empty second field.
      if (rest.empty() || rest[0] != '"') {
        size_t comma = rest.find(',');
        if (comma != std::string_view::npos) {
          record.emplace_back(rest.substr(0, comma));
          rest.remove_prefix(comma + 1);
          continue;
        }
        record.emplace_back(rest.substr(0, rest.size() - lineEndLen(rest)));
        break;
      }
      rest.remove_prefix(1);
      std::string field;
      bool moreFields = false;
      // With `"a""b",c` the first pass adds a and one quote for the pair, the second adds b and
      // ends at the quote before the comma; moreFields then sends the outer loop on to c.
      for (;;) {
        size_t q = rest.find('"');
        if (q != std::string_view::npos) {
          field.append(rest.substr(0, q));
          rest.remove_prefix(q + 1);
          if (!rest.empty() && rest[0] == '"') {
            field += '"';
            rest.remove_prefix(1);
          } else if (!rest.empty() && rest[0] == ',') {
            rest.remove_prefix(1);
            moreFields = true;
            break;
          } else if (lineEndLen(rest) == rest.size()) {
            break;
          } else {
            field += '"';  // a bare quote is part of the text
          }
        } else if (!rest.empty()) {
          field.append(rest);
          if (source.next(held)) {
            rest = held;
          } else {
            // An empty `rest` makes the next pass take the last branch and close the field.
            rest = {};
          }
        } else {
          break;  // the file ends inside the quotes: keep what was read
        }
      }
      record.push_back(std::move(field));
      if (!moreFields) break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

base::Error appendAccumulated(const fs::path& path, const std::vector<ExtractRow>& newRows,
                              const std::vector<std::string>& files) {
  // Letters that gave no row this time are in `files` as well, so their old rows go too.
  std::set<std::string> replaced(files.begin(), files.end());
  std::set<std::string> newKeys;
  for (const ExtractRow& row : newRows) {
    replaced.insert(row[kColArchivo]);
    // Rows without a name get no key: two unnamed persons in one letter could otherwise count as
    // the same.
    if (!row[kColNombre].empty()) {
      newKeys.insert(recordKey(row[kColOficio], row[kColNombre], row[kColRFC]));
    }
  }

  std::vector<std::vector<std::string>> out;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // The type is tested before the error code, because a missing file can set that code too and is
  // no failure here.
  if (st.type() != fs::file_type::not_found) {
    // Whatever is in the file stays there unless it can be read and merged.
    if (ec) return base::Error(ec.message());
    if (st.type() != fs::file_type::regular) return base::Error("no es un archivo");
    auto [data, err] = base::readFile(path);
    if (err) return err;
    std::string_view text = data;
    // The mark stands before the opening quote of the first header cell; left in, that cell would
    // not begin with a quote and its name would not match.
    if (text.starts_with(base::kUtf8Bom)) text.remove_prefix(base::kUtf8Bom.size());
    auto records = readCSVLenient(text);
    if (!records.empty()) {
      std::map<std::string, size_t, std::less<>> oldPos;
      for (size_t i = 0; i < records[0].size(); ++i) {
        oldPos[std::string(base::trimSpace(records[0][i]))] = i;
      }
      std::string folder = base::pathText(path.parent_path());
      for (size_t r = 1; r < records.size(); ++r) {
        const auto& fields = records[r];
        std::vector<std::string> row(extractColumns.size());
        for (size_t c = 0; c < extractColumns.size(); ++c) {
          auto it = oldPos.find(extractColumns[c]);
          // Read back as it was written, so that a guarded file name or name still matches.
          if (it != oldPos.end() && it->second < fields.size())
            row[c] = base::csvUnguard(fields[it->second]);
        }
        std::string& archivo = row[kColArchivo];
        // New rows carry paths relative to the account folder, so an absolute one is brought to
        // that form before it is compared.
        if (base::pathFromText(archivo).is_absolute()) archivo = relPath(folder, archivo);
        if (archivo.empty() || replaced.count(archivo) > 0) continue;
        if (!row[kColNombre].empty() &&
            newKeys.count(recordKey(row[kColOficio], row[kColNombre], row[kColRFC])) > 0) {
          continue;
        }
        out.push_back(std::move(row));
      }
    }
  }
  // No duplicates are looked for among the new rows; extractRows has already dropped them.
  for (const ExtractRow& row : newRows) out.emplace_back(row.begin(), row.end());
  return writeCSVAll(path, {extractColumns.begin(), extractColumns.end()}, out);
}

}  // namespace orvelo::ocr
