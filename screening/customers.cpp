// The customer file and the accumulated extract: columns found by their header names.
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include "base/csv.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "screening/internal.hpp"
#include "screening/screening.hpp"

namespace orvelo::screening {

namespace {

using base::Error;
using base::Result;

// A header cell as a bare word: accents dropped, lower case, letters and digits only, so
// «No. de cliente», «NO DE CLIENTE» and «Número de Cliente» compare as one.
std::string headerWord(std::string_view cell) {
  std::string out;
  // Drops the spaces foldName leaves and lowers A to Z. The header sets in customerColumns are
  // compared with this result, so an entry with a capital, an accent or a space would never match.
  for (char c : foldName(cell)) {
    if (c != ' ') out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// Zero-based positions in a row, with -1 for a column the header lacks. A name needs either a
// whole-name column or both given names and first surname; the second surname is optional.
struct Columns {
  int whole = -1, given = -1, paterno = -1, materno = -1, rfc = -1, curp = -1, birth = -1, key = -1;
  bool hasName() const { return whole >= 0 || (given >= 0 && paterno >= 0); }
};

// The header's columns, or nothing when the row names no name column. The first column of
// each kind wins.
std::optional<Columns> customerColumns(const std::vector<std::string>& row) {
  static const std::set<std::string, std::less<>> whole = {"nombre",
                                                           "nombrecompleto",
                                                           "razonsocial",
                                                           "denominacion",
                                                           "nombrerazonsocial",
                                                           "nombreorazonsocial",
                                                           "denominacionrazonsocial",
                                                           "denominacionorazonsocial",
                                                           "nombreodenominacion",
                                                           "nombredelcliente"};
  static const std::set<std::string, std::less<>> key = {
      "cliente",   "nodecliente", "numerodecliente", "numcliente",   "nocliente",
      "idcliente", "id",          "clavedecliente",  "clavecliente", "numerocliente"};
  static const std::set<std::string, std::less<>> birthHeaders = {"fechadenacimiento",
                                                                  "fechanacimiento",
                                                                  "fechanac",
                                                                  "fechadenac",
                                                                  "fecnac",
                                                                  "fnacimiento",
                                                                  "fnac",
                                                                  "fdenacimiento",
                                                                  "nacimiento",
                                                                  "fechanacim"};
  Columns c;
  // Held apart until the whole row is read, because what «Nombre» means depends on surname columns
  // that may come after it.
  int nombre = -1;
  // Fills a slot only while it is still -1, which is what makes the first column win.
  auto take = [](int& slot, int i) {
    if (slot < 0) slot = i;
  };
  for (size_t i = 0; i < row.size(); ++i) {
    const std::string w = headerWord(row[i]);
    const int col = static_cast<int>(i);
    // Must come before the lookup in `whole`, which also contains this word; the other way round,
    // «Nombre» would be taken as a full name even beside surnames.
    if (w == "nombre") {
      take(nombre, col);
    } else if (whole.count(w) != 0) {
      take(c.whole, col);
    } else if (w == "nombres") {
      take(c.given, col);
    } else if (w == "apellidopaterno" || w == "primerapellido" || w == "paterno") {
      take(c.paterno, col);
    } else if (w == "apellidomaterno" || w == "segundoapellido" || w == "materno") {
      take(c.materno, col);
    } else if (w == "rfc") {
      take(c.rfc, col);
    } else if (w == "curp") {
      take(c.curp, col);
    } else if (birthHeaders.count(w) != 0) {
      take(c.birth, col);
    } else if (key.count(w) != 0) {
      take(c.key, col);
    }
  }
  // Beside the surnames, «Nombre» holds the given names.
  if (nombre >= 0) {
    // «Nombre, Apellido paterno, RFC» gives given = 0 and paterno = 1, while «Nombre, RFC» gives
    // whole = 0. With «Razón social, Nombre» the whole name is already column 0 and «Nombre» is
    // left out.
    if (c.paterno >= 0 && c.given < 0) {
      c.given = nombre;
    } else if (c.whole < 0) {
      c.whole = nombre;
    }
  }
  if (!c.hasName()) return std::nullopt;
  return c;
}

// Blanks around a cell dropped; the Unicode test only where an end is not ASCII.
std::string cell(const std::vector<std::string>& row, int col) {
  // An absent column (-1) and a row shorter than the header both read as empty, so callers need
  // not check either.
  if (col < 0 || static_cast<size_t>(col) >= row.size()) return "";
  std::string_view s = row[static_cast<size_t>(col)];
  // The range from tab to carriage return covers the ASCII blanks 9 to 13.
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // In UTF-8 a byte of 0x80 or more belongs to a non-ASCII character, which may be a blank such as
  // the no-break space; plain ASCII ends skip the slower test.
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 ||
                     static_cast<unsigned char>(s.back()) >= 0x80)) {
    s = base::trimSpace(s);
  }
  return std::string(s);
}

// Skips empty parts so that no double or trailing space appears: {"A", "", "B"} gives "A B".
std::string joinParts(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::string fileLabel(const std::filesystem::path& path) {
  return "«" + base::pathText(path.filename()) + "»";
}

// Turns rows into customers once the header is found.
struct CustomerSink {
  // Keeps a reference to the visitor, not a copy, so the visitor must outlive the sink.
  explicit CustomerSink(const CustomerVisitor& v) : visit(v) {}
  const CustomerVisitor& visit;
  // Empty until the header is met. Callers also look at it after the last row to tell a table with
  // no customers from a file with no name column.
  std::optional<Columns> cols;
  size_t seen = 0;

  bool operator()(const std::vector<std::string>& row) {
    ++seen;
    if (!cols) {
      // The header row itself never becomes a customer. Until one is found, false ends the reading
      // at row number kMaxHeaderSearchRows, after that row has been tried too.
      cols = customerColumns(row);
      return cols.has_value() || seen < kMaxHeaderSearchRows;
    }
    Customer c;
    const std::string given = cell(row, cols->given), paterno = cell(row, cols->paterno);
    // Decided row by row: the separate parts win when the given names or first surname has text,
    // and otherwise the whole-name column is used. A file with both layouts can thus mix people
    // and companies. A second surname alone does not select the parts.
    if (!given.empty() || !paterno.empty()) {
      c.name = joinParts({given, paterno, cell(row, cols->materno)});
    } else {
      c.name = cell(row, cols->whole);
    }
    // A row without a name, such as a blank or totals line, is passed over and reading goes on.
    if (c.name.empty()) return true;
    c.key = cell(row, cols->key);
    c.rfc = cell(row, cols->rfc);
    c.curp = cell(row, cols->curp);
    c.birth = cell(row, cols->birth);
    // Spreadsheets store dates as day numbers, so a birth date may arrive as a bare number. When
    // the conversion gives nothing, the cell's own text stays.
    if (std::string d = serialToDate(c.birth); !d.empty()) c.birth = d;
    // The visitor's answer goes straight back to the row reader, so its false stops the whole
    // reading.
    return visit(std::move(c));
  }
};

// Text in the expected encodings has no zero byte, while binary formats nearly always do early on;
// looking at 64 KiB at most keeps the cost fixed for large inputs.
bool looksBinary(std::string_view bytes) {
  return bytes.substr(0, 64 * 1024).find('\0') != std::string_view::npos;
}

// The separator under which the header is found; a tie goes to the one giving the header
// more columns.
char detectSeparator(std::string_view text) {
  char best = ',';
  size_t bestCols = 0;
  // Each candidate splits the same text again, up to its header or the row limit.
  // «Nombre;RFC;CURP» is one unknown cell under the comma but three columns under the semicolon,
  // so the semicolon is chosen.
  for (char sep : {',', ';', '\t'}) {
    size_t rows = 0, cols = 0;
    forEachCsvRow(text, sep, [&](const std::vector<std::string>& row) {
      if (customerColumns(row)) {
        cols = row.size();
        return false;
      }
      return ++rows < kMaxHeaderSearchRows;
    });
    // Strictly greater, so on equal counts the earlier candidate stays, comma first. When no
    // candidate finds a header the comma also remains, and the caller reports the missing name
    // column.
    if (cols > bestCols) best = sep, bestCols = cols;
  }
  return best;
}

Result<std::string> readBounded(const std::filesystem::path& path, std::string_view what) {
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    return {{},
            Error("no se pudo leer " + std::string(what) + " " + fileLabel(path) +
                  ": no existe o no se puede abrir")};
  }
  if (size > kMaxFileBytes) {
    return {{},
            Error(std::string(what) + " " + fileLabel(path) + " pesa más de " +
                  std::to_string(kMaxFileBytes >> 20) + " MB, más de lo que el programa admite")};
  }
  std::ifstream in(path, std::ios::binary);
  std::string data(static_cast<size_t>(size), '\0');
  // Asks for exactly the size measured above: a file that has shrunk since then gives an error,
  // not a buffer padded with zeros. An empty file reads as empty data.
  if (!in || !in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
    return {{}, Error("no se pudo leer " + std::string(what) + " " + fileLabel(path))};
  }
  return {std::move(data), {}};
}

// Names where the header was looked for: a workbook's rows on every sheet, a text's own.
std::string noNameColumn(const std::string& label, bool book) {
  return label + " no tiene columna de nombre: " +
         (book ? "ninguna de las primeras " : "ninguna de sus primeras ") +
         std::to_string(kMaxHeaderSearchRows) + (book ? " filas de sus hojas" : " filas") +
         " dice «Nombre», «Razón social» o «Nombre(s)» con «Apellido paterno»";
}

// A CSV customer file: the separator found in the first block, the rows turned into
// customers.
Error csvCustomers(const BlockSource& source, int64_t total, const std::string& label,
                   const CustomerVisitor& visit, const ReadProgress& progress) {
  // One sink serves the whole file, so the columns found in an early block still apply to the rows
  // of later ones.
  CustomerSink sink(visit);
  // Works on the first block before its rows are split: the raw bytes decide whether it is text at
  // all, and the decoded text gives the separator.
  auto first = [&label](std::string_view raw, std::string_view text, char& sep) {
    if (looksBinary(raw)) {
      return Error(label + " no es un archivo CSV ni XLSX (guárdalo como CSV o XLSX)");
    }
    sep = detectSeparator(text);
    return Error();
  };
  // Progress is reported before the stop request is looked at, so the last block read is counted.
  // Both callbacks are optional.
  auto afterBlock = [&](int64_t done) {
    if (progress.progress) progress.progress(done, total);
    return !(progress.stopped && progress.stopped());
  };
  auto rows = [&sink](const std::vector<std::string>& row) { return sink(row); };
  if (Error err = forEachTextRow(source, first, rows, afterBlock)) {
    // A read failure may arrive without a message; here it gets one that names the file.
    return err.message().empty() ? Error("no se pudo leer " + label) : err;
  }
  // Must precede the header test: a reading stopped early may not have reached the header, and
  // that is not a missing column.
  if (progress.stopped && progress.stopped()) return Error();
  if (!sink.cols) return Error(noNameColumn(label, false));
  return Error();
}

// A workbook (XLSX or OpenDocument) rather than text, by its first bytes or its name.
bool isBook(std::string_view head, const std::filesystem::path& path) {
  // The extension counts even without the ZIP signature, so a damaged .xlsx is reported as an
  // unreadable workbook and not parsed as CSV.
  const std::string ext = base::toLower(base::pathText(path.extension()));
  return head.starts_with("PK\x03\x04") || ext == ".xlsx" || ext == ".xlsm" || ext == ".ods";
}

// The customer table of a workbook, on whichever sheet has the header.
Error bookCustomers(std::string_view bytes, const std::filesystem::path& path,
                    const std::string& label, const CustomerVisitor& visit) {
  const bool zip = bytes.starts_with("PK\x03\x04");
  // An OpenDocument file normally begins with an uncompressed entry called mimetype. After a
  // 30-byte ZIP header and the 8-byte name, the 46-byte type ends at byte 84, well within the 200
  // searched, so a renamed .ods is still recognised.
  const bool ods =
      base::toLower(base::pathText(path.extension())) == ".ods" ||
      (zip && bytes.substr(0, 200).find("application/vnd.oasis.opendocument.spreadsheet") !=
                  std::string_view::npos);
  if (!zip)
    return Error(label + (ods ? " no es un libro ODS legible" : " no es un libro XLSX legible"));
  CustomerSink sink(visit);
  auto rows = [&sink](const std::vector<std::string>& row) { return sink(row); };
  // The same test is run twice on the header row: here to choose the sheet, then in the sink,
  // which receives that row first and learns the columns from it. Both must keep using
  // customerColumns, or the sink would look for its header among the data.
  auto isHeader = [](const std::vector<std::string>& row) {
    return customerColumns(row).has_value();
  };
  if (Error err =
          ods ? forEachOdsRow(bytes, isHeader, rows) : forEachXlsxRow(bytes, isHeader, rows))
    return wrap(label, err);
  if (!sink.cols) return Error(noNameColumn(label, true));
  return Error();
}

std::string customersLabel(const std::filesystem::path& path) {
  return "la cartera de clientes " + fileLabel(path);
}

}  // namespace

Error forEachCustomerIn(std::string_view bytes, const std::filesystem::path& path,
                        const CustomerVisitor& visit) {
  const std::string label = customersLabel(path);
  if (isBook(bytes.substr(0, 4), path)) {
    // This bound is for workbooks only; text goes on to csvCustomers whatever its length.
    if (bytes.size() > kMaxFileBytes) {
      return Error(label + " pesa más de " + std::to_string(kMaxFileBytes >> 20) +
                   " MB, más de lo que el programa admite");
    }
    return bookCustomers(bytes, path, label, visit);
  }
  // The empty ReadProgress means no reports and no way to stop except through the visitor.
  return csvCustomers(memorySource(bytes), static_cast<int64_t>(bytes.size()), label, visit, {});
}

Error forEachCustomer(const std::filesystem::path& path, const CustomerVisitor& visit,
                      const ReadProgress& progress) {
  const std::string label = customersLabel(path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return Error("no se pudo leer " + label + ": no existe o no se puede abrir");
  char head[4] = {};
  in.read(head, sizeof head);
  // gcount, not the array's size: a file may hold fewer than four bytes.
  const std::string_view magic(head, static_cast<size_t>(in.gcount()));
  if (isBook(magic, path)) {
    // A workbook is a ZIP read whole; its own format bounds what it may hold.
    in.close();
    auto [bytes, err] = readBounded(path, "la cartera de clientes");
    if (err) return err;
    return bookCustomers(bytes, path, label, visit);
  }
  // A file shorter than four bytes leaves the stream in a failed state, in which seekg does
  // nothing, so the state is cleared first. The rewind gives the four bytes back to the CSV
  // reader, which needs them for the header.
  in.clear();
  in.seekg(0);
  return csvCustomers(streamSource(in), static_cast<int64_t>(size), label, visit, progress);
}

Result<std::vector<Customer>> readCustomersBounded(std::string_view bytes,
                                                   const std::filesystem::path& path,
                                                   size_t maxRows) {
  const std::string label = customersLabel(path);
  if (bytes.size() > kMaxFileBytes) {
    return {{},
            Error(label + " pesa más de " + std::to_string(kMaxFileBytes >> 20) +
                  " MB, más de lo que el programa admite")};
  }
  std::vector<Customer> out;
  bool tooMany = false;
  auto keep = [&](Customer&& c) {
    // The assignment sets the flag and its negation returns false to stop. With maxRows at 2, two
    // customers are accepted and the third one ends the reading.
    if (out.size() >= maxRows) return !(tooMany = true);
    out.push_back(std::move(c));
    return true;
  };
  if (Error err = forEachCustomerIn(bytes, path, keep)) return {{}, err};
  // A stop asked for by the visitor is not an error to forEachCustomerIn, so only this flag tells
  // a cut list from a complete one. The partial list is dropped.
  if (tooMany) {
    return {{},
            Error(label + " tiene más de " + groupThousands(static_cast<int64_t>(maxRows)) +
                  " clientes, más de lo que el programa admite")};
  }
  return {std::move(out), {}};
}

Result<std::vector<Customer>> readCustomersFrom(std::string_view bytes,
                                                const std::filesystem::path& path) {
  return readCustomersBounded(bytes, path, kMaxRows);
}

Result<std::vector<Customer>> readCustomers(const std::filesystem::path& path) {
  auto [bytes, err] = readBounded(path, "la cartera de clientes");
  if (err) return {{}, err};
  return readCustomersFrom(bytes, path);
}

// Reads the text twice: first only its opening row, to find the separator, then every row with it.
// Headers must match the exact wording below apart from blanks around them, unlike the loose
// matching of customer files.
Result<std::vector<ExtractEntry>> readExtract(const std::filesystem::path& path) {
  auto [bytes, err] = readBounded(path, "el extracto");
  if (err) return {{}, err};
  const std::string text = decodeText(bytes);
  std::vector<ExtractEntry> out;
  std::vector<int> col;
  // The order here is tied to that of `fields` further down: position k in one names the column
  // that fills position k in the other, so both must change together.
  static const std::array<std::string_view, 13> names = {"Nombre",
                                                         "Alias",
                                                         "RFC",
                                                         "CURP",
                                                         "Fecha de nacimiento",
                                                         "Acción",
                                                         "Detalle",
                                                         "No. de oficio",
                                                         "Fecha del oficio",
                                                         "ID aviso",
                                                         "Documento",
                                                         "Revisar",
                                                         "Archivo"};
  // The program writes it with commas; a spreadsheet that saved it over may have used
  // semicolons or tabs.
  char sep = 0;
  // Under the wrong separator the opening row stays in larger cells and none equals «Nombre»
  // alone. Returning false after one row keeps each trial short.
  for (char candidate : {',', ';', '\t'}) {
    forEachCsvRow(text, candidate, [&](const std::vector<std::string>& row) {
      for (const auto& c : row) {
        if (base::trimSpace(c) == "Nombre") sep = candidate;
      }
      return false;
    });
    if (sep != 0) break;
  }
  if (sep == 0)
    return {{}, Error("el extracto " + fileLabel(path) + " no tiene la columna «Nombre»")};
  forEachCsvRow(text, sep, [&](const std::vector<std::string>& row) {
    if (col.empty()) {
      // Filling the vector also marks the header as read, since an empty `col` is what sends a row
      // here. Columns not found stay at -1 and later read as empty, so an extract lacking some of
      // them still loads. If a header is repeated, the last one counts.
      col.assign(names.size(), -1);
      for (size_t i = 0; i < row.size(); ++i) {
        for (size_t k = 0; k < names.size(); ++k) {
          if (base::trimSpace(row[i]) == names[k]) col[k] = static_cast<int>(i);
        }
      }
      return true;
    }
    // At kMaxRows entries the reading ends and those gathered so far are returned.
    if (out.size() >= kMaxRows) return false;
    ExtractEntry e;
    std::string* fields[] = {&e.nombre,    &e.alias,   &e.rfc,    &e.curp,        &e.fechaNac,
                             &e.accion,    &e.detalle, &e.oficio, &e.fechaOficio, &e.idAviso,
                             &e.documento, &e.revisar, &e.archivo};
    // The extract is the program's own file: a guarded cell comes back as it was read.
    for (size_t k = 0; k < names.size(); ++k)
      *fields[k] = std::string(base::csvUnguard(cell(row, col[k])));
    // An entry needs a name, an RFC or a CURP to be kept; an alias or a document number alone is
    // not enough.
    if (!e.nombre.empty() || !e.rfc.empty() || !e.curp.empty()) out.push_back(std::move(e));
    return true;
  });
  return {std::move(out), {}};
}

}  // namespace orvelo::screening
