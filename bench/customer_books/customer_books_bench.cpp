// customer_books_bench make <folder>: writes the workbooks run.sh reads, built in memory.
// customer_books_bench read <file>: reads one as the customer file of an account and prints
// what came of it, the time and the process's peak resident size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "base/file.hpp"
#include "screening/screening.hpp"
#include "tests/support/zip_builder.hpp"

namespace fs = std::filesystem;

namespace {

// Builds four workbooks from XML written by hand and, in a separate invocation, times
// readCustomers on one of them. Two nest elements millions deep, one holds an enormous shared
// string table, and one is a plain list of customers. Large parts are given to Zip::add as a
// lambda over a piece index: piece 0 opens the document, the next ones carry the bulk, and an
// empty string follows once the part is complete. Making and reading stay apart because the peak
// memory printed covers the whole process, which building the books would otherwise dominate.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string times(const std::string& unit, size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The sheet's r:id has to equal the Id in kRels, since that pairing is what leads from the sheet
// name to its part.
const std::string kBook = std::string("<workbook xmlns=\"") + kMain +
                          "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships\"><sheets><sheet name=\"Clientes\" sheetId=\"1\" "
                          "r:id=\"rId1\"/></sheets></workbook>";
// The Target is relative to the xl folder, so it resolves to xl/worksheets/sheet1.xml, the name
// under which each xlsx builder adds its sheet.
const std::string kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";

// The 200 pieces of 300 000 bytes make about 60 MB of opening tags. No element is ever closed, so
// the depth keeps growing to the end of the part, which stops in the middle of a cell.
std::string nested() {
  orvelo::testing::Zip z;
  z.add("xl/workbook.xml", kBook);
  z.add("xl/_rels/workbook.xml.rels", kRels);
  z.add("xl/worksheets/sheet1.xml", [](size_t i) {
    if (i == 0) return std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData><row><c>";
    return i <= 200 ? times("<a>", 100'000) : std::string();  // 20 million elements
  });
  return z.bytes();
}

// The same nesting for the OpenDocument format, whose cells live in content.xml. The root element
// is left open too.
std::string nestedOds() {
  orvelo::testing::Zip z;
  z.add("content.xml", [](size_t i) {
    if (i == 0) {
      return std::string(
          "<office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">");
    }
    return i <= 200 ? times("<a>", 100'000) : std::string();
  });
  return z.bytes();
}

// A gigabyte of shared strings: 1 000 000 of 1 000 bytes, each within the cell bound, in a
// file whose noise lets its parts inflate to the 1 GB bound.
std::string sharedStrings() {
  orvelo::testing::Zip z;
  std::mt19937 rng(1);
  // Random bytes do not compress, so this part alone keeps the archive at about 6 MiB or more,
  // while the repeated letters of the strings shrink to very little.
  std::string noise(6u << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  z.add("xl/media/image1.png", noise);
  z.add("xl/workbook.xml", kBook);
  z.add("xl/_rels/workbook.xml.rels", kRels);
  // One item is 1 000 letters and 16 bytes of tags, so a million of them come to 1 016 000 000
  // bytes, just under 2^30. Lengthening the text or the tags moves the part towards that figure.
  const std::string si = "<si><t>" + std::string(1000, 'A') + "</t></si>";
  z.add("xl/sharedStrings.xml", [&si](size_t i) {
    if (i == 0) return std::string("<sst xmlns=\"") + kMain + "\">";
    if (i <= 1000) return times(si, 1000);
    return i == 1001 ? std::string("</sst>") : std::string();
  });
  // The only cell refers to string 0, so nearly all the work of reading this book lies in the
  // string table.
  z.add("xl/worksheets/sheet1.xml",
        std::string("<worksheet xmlns=\"") + kMain +
            "\"><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>");
  return z.bytes();
}

// An honest book: a header, then customers with a number key under format 000000, a
// name and an RFC as shared strings, a birth date cell.
std::string honest(size_t customers) {
  orvelo::testing::Zip z;
  z.add("xl/workbook.xml", kBook);
  z.add("xl/_rels/workbook.xml.rels", kRels);
  // A cell's s attribute is a position in cellXfs, not a format id: s="1" selects format 164, so
  // customer 42 shows as 000042, and s="2" selects the date format 165.
  z.add("xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain +
                             "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" "
                             "formatCode=\"000000\"/><numFmt numFmtId=\"165\" "
                             "formatCode=\"dd/mm/yyyy\"/></numFmts><cellXfs count=\"3\"><xf "
                             "numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
                             "</cellXfs></styleSheet>");
  std::mt19937 rng(2);
  const char* given[] = {"JOSÉ", "MARÍA", "JUAN", "GUADALUPE", "ANA", "LUIS", "ROSA", "PEDRO"};
  const char* surname[] = {"HERNÁNDEZ", "GARCÍA", "LÓPEZ", "PÉREZ", "NÚÑEZ", "PATIÑO", "RUIZ"};
  // The four headings take string indexes 0 to 3, so the customers' strings begin at 4. The sheet
  // below computes its references from this layout, and both must change together.
  z.add("xl/sharedStrings.xml", [&](size_t i) {
    if (i == 0) {
      return std::string("<sst xmlns=\"") + kMain +
             "\"><si><t>No. de cliente</t></si><si><t>Nombre</t></si><si><t>RFC</t></si>"
             "<si><t>Fecha de nacimiento</t></si>";
    }
    // With 200 000 customers, pieces 1 to 200 hold a thousand each, piece 201 closes the table and
    // 202 is empty. The division drops a remainder, so the count should be a multiple of 1 000.
    if (i > customers / 1000) return i == customers / 1000 + 1 ? std::string("</sst>") : "";
    std::string out;
    for (size_t k = 0; k < 1000; ++k) {
      out += "<si><t>" + std::string(given[rng() % 8]) + " " + surname[rng() % 7] + " " +
             surname[rng() % 7] + " " + std::to_string(rng() % 100000) + "</t></si><si><t>XAXX" +
             std::to_string(100000 + rng() % 900000) + "AB1</t></si>";
    }
    return out;
  });
  z.add("xl/worksheets/sheet1.xml", [&](size_t i) {
    if (i == 0) {
      return std::string("<worksheet xmlns=\"") + kMain +
             "\"><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c "
             "t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row>";
    }
    if (i > customers / 1000) {
      return i == customers / 1000 + 1 ? std::string("</sheetData></worksheet>") : "";
    }
    std::string out;
    for (size_t k = 0; k < 1000; ++k) {
      // The running customer number across pieces: k = 5 in piece 3 gives n = 2005, whose name is
      // string 4014 and whose RFC is string 4015.
      const size_t n = (i - 1) * 1000 + k;
      out += "<row><c s=\"1\"><v>" + std::to_string(n) + "</v></c><c t=\"s\"><v>" +
             std::to_string(4 + 2 * n) + "</v></c><c t=\"s\"><v>" + std::to_string(5 + 2 * n) +
             "</v></c><c s=\"2\"><v>" + std::to_string(15000 + n % 20000) + "</v></c></row>";
    }
    return out;
  });
  return z.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") {
    const fs::path dir = argv[2];
    // All four books are built before the first is written, so this mode needs memory for all of
    // them at once.
    const std::pair<const char*, std::string> books[] = {{"anidado_20M.xlsx", nested()},
                                                         {"anidado_20M.ods", nestedOds()},
                                                         {"textos_1GB.xlsx", sharedStrings()},
                                                         {"cartera_200k.xlsx", honest(200'000)}};
    for (const auto& [name, bytes] : books) {
      if (orvelo::base::Error err = orvelo::base::writeFileAtomic(dir / name, bytes)) {
        std::fprintf(stderr, "%s: %s\n", name, err.message().c_str());
        return 1;
      }
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "read") {
    const fs::path file = argv[2];
    const auto start = std::chrono::steady_clock::now();
    // A refused workbook is a result to print like any other, so an error here does not change the
    // exit code.
    auto [customers, err] = orvelo::screening::readCustomers(file);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // The outcome is padded and cut to 58 bytes to keep the columns aligned. The file size is in
    // millions of bytes, while ru_maxrss is in KiB on Linux and is divided into MiB.
    std::printf("%-20s %8.1f MB  %-58.58s %6.2f s  peak %6.0f MB\n", file.filename().c_str(),
                static_cast<double>(fs::file_size(file)) / 1e6,
                err ? err.message().substr(err.message().rfind(": ") + 2).c_str()
                    : (std::to_string(customers.size()) + " clientes").c_str(),
                secs, static_cast<double>(ru.ru_maxrss) / 1024.0);
    return 0;
  }
  std::fprintf(stderr, "usage: customer_books_bench make <folder> | read <file>\n");
  return 2;
}
