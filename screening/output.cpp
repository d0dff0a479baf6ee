// The «Coincidencias» file and the screening of one account as the job and the page use it.
#include <set>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "screening/internal.hpp"
#include "screening/screening.hpp"
#include "sheet/sheet.hpp"

namespace orvelo::screening {

const std::array<std::string_view, 20> matchColumns = {"Nivel",
                                                       "Clave de cliente",
                                                       "Nombre del cliente",
                                                       "RFC del cliente",
                                                       "CURP del cliente",
                                                       "Fecha de nacimiento del cliente",
                                                       "Nombre en el oficio",
                                                       "Alias en el oficio",
                                                       "RFC en el oficio",
                                                       "CURP en el oficio",
                                                       "Fecha de nacimiento en el oficio",
                                                       "Coincide en",
                                                       "Acción",
                                                       "No. de oficio",
                                                       "Fecha del oficio",
                                                       "ID aviso",
                                                       "Documento",
                                                       "Nuevo en esta ejecución",
                                                       "Revisar",
                                                       "Archivo"};

namespace {

// A spreadsheet takes a cell beginning with one of these for a formula, even inside
// quotes; an apostrophe in front keeps it text.
std::string inert(std::string_view cell) {
  if (!cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos) {
    return "'" + std::string(cell);
  }
  return std::string(cell);
}

std::string stamp(base::TimePoint t) {
  const base::LocalTime l = base::localTime(t);
  auto two = [](int v) { return base::padLeft(std::to_string(v), 2); };
  return std::to_string(l.year) + "-" + two(l.month) + "-" + two(l.day) + " " + two(l.hour) +
         two(l.minute);
}

// Rows of the run's own extract, to tell which accumulated rows came in this run.
std::set<std::vector<std::string>> runRows(const std::filesystem::path& runExtract) {
  std::set<std::vector<std::string>> out;
  auto [rows, err] = readExtract(runExtract);
  if (err) return out;
  for (const auto& e : rows) out.insert({e.nombre, e.rfc, e.curp, e.oficio, e.archivo});
  return out;
}

}  // namespace

std::string groupThousands(int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::vector<std::string> matchRow(const Customer& c, const ExtractEntry& e, const Match& m) {
  return {std::string(levelText(m.level)),
          c.key,
          c.name,
          c.rfc,
          c.curp,
          dayFirst(c.birth),
          e.nombre,
          e.alias,
          e.rfc,
          e.curp,
          dayFirst(e.fechaNac),
          m.fields,
          e.accion,
          e.oficio,
          dayFirst(e.fechaOficio),
          e.idAviso,
          e.documento,
          e.nuevo ? "Sí" : "No",
          joinNote(e.revisar, centuryNote(c.birth)),
          e.archivo};
}

std::string matchesCSV(const std::vector<Customer>& customers,
                       const std::vector<ExtractEntry>& entries,
                       const std::vector<Match>& matches) {
  const base::CsvStyle style{.crlf = true, .quoteAll = true};
  std::string out(base::kUtf8Bom);
  out += base::csvRecord(std::vector<std::string>(matchColumns.begin(), matchColumns.end()), style);
  for (const Match& m : matches) {
    std::vector<std::string> row = matchRow(customers[m.customer], entries[m.entry], m);
    for (auto& f : row) f = inert(f);
    out += base::csvRecord(row, style);
  }
  return out;
}

ScreenResult screenAccount(const ScreenInput& in) {
  ScreenResult r;
  auto [customers, cerr] = readCustomers(in.customerFile);
  if (cerr) {
    r.problem = cerr.message();
    r.summary = cerr.message();
    return r;
  }
  r.customers = static_cast<int64_t>(customers.size());
  r.summary = customersSummary(r.customers, in.now);

  const auto extractPath = in.accountFolder / "Extracto de oficios (acumulado).csv";
  std::error_code ec;
  if (!std::filesystem::exists(extractPath, ec)) return r;  // no letter read yet: nothing to screen
  auto [entries, eerr] = readExtract(extractPath);
  if (eerr) {
    r.problem = "no se pudo cruzar la cartera: " + eerr.message();
    return r;
  }
  if (!in.runStamp.empty()) {
    const auto fresh = runRows(in.accountFolder / ("Extracto de oficios " + in.runStamp + ".csv"));
    for (auto& e : entries) {
      e.nuevo = fresh.count({e.nombre, e.rfc, e.curp, e.oficio, e.archivo}) != 0;
    }
  }

  const std::vector<Match> matches = matchCustomers(customers, entries);
  for (const Match& m : matches) ++r.counts[static_cast<size_t>(m.level)];
  r.matches.reserve(matches.size());
  for (const Match& m : matches)
    r.matches.push_back({m.level, customers[m.customer].name, entries[m.entry].nombre});
  const auto file = in.accountFolder / ("Coincidencias " + stamp(in.now) + ".csv");
  if (base::Error err = base::writeFileAtomic(file, matchesCSV(customers, entries, matches))) {
    r.problem = "no se pudo escribir «" + base::pathText(file.filename()) + "»: " + err.message();
    return r;
  }
  r.file = file;
  const auto book = std::filesystem::path(file).replace_extension(".xlsx");
  if (base::Error err = sheet::writeWorkbook(book, matchesTable(customers, entries, matches))) {
    r.problem = "no se pudo escribir «" + base::pathText(book.filename()) + "»: " + err.message();
  }
  return r;
}

std::string resultFragment(int64_t matches) {
  if (matches == 0) return "";
  return std::to_string(matches) + " coincidencia(s) con la cartera (ver «Coincidencias…»)";
}

std::string customersSummary(int64_t customers, base::TimePoint when) {
  const base::LocalTime l = base::localTime(when);
  auto two = [](int v) { return base::padLeft(std::to_string(v), 2); };
  return groupThousands(customers) +
         (customers == 1 ? " cliente leído el " : " clientes leídos el ") + two(l.day) + "/" +
         two(l.month) + "/" + std::to_string(l.year);
}

}  // namespace orvelo::screening
