// customer_books_bench make <folder>: writes the workbooks run.sh reads.
// customer_books_bench read <file>: reads one as the customer file of an account and prints
// what came of it, the time and the process's peak resident size.
#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "screening/screening.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A ZIP written to disk as it is made, each entry piece by piece.
class ZipFile {
 public:
  explicit ZipFile(const fs::path& p) {
    archive_write_set_format_zip(a_);
    archive_write_set_options(a_, "zip:compression=deflate");
    archive_write_open_filename(a_, p.c_str());
  }
  ~ZipFile() {
    archive_write_close(a_);
    archive_write_free(a_);
  }
  // `piece(i)` gives the entry's i-th piece, empty at its end.
  void add(const std::string& name, const std::function<std::string(size_t)>& piece) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a_, e);
    archive_entry_free(e);
    for (size_t i = 0;; ++i) {
      const std::string p = piece(i);
      if (p.empty()) break;
      archive_write_data(a_, p.data(), p.size());
    }
  }
  void add(const std::string& name, const std::string& text) {
    add(name, [&text](size_t i) { return i == 0 ? text : std::string(); });
  }

 private:
  archive* a_ = archive_write_new();
};

std::string times(const std::string& unit, size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

const std::string kBook = std::string("<workbook xmlns=\"") + kMain +
                          "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships\"><sheets><sheet name=\"Clientes\" sheetId=\"1\" "
                          "r:id=\"rId1\"/></sheets></workbook>";
const std::string kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";

void nested(const fs::path& p) {
  ZipFile z(p);
  z.add("xl/workbook.xml", kBook);
  z.add("xl/_rels/workbook.xml.rels", kRels);
  z.add("xl/worksheets/sheet1.xml", [](size_t i) {
    if (i == 0) return std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData><row><c>";
    return i <= 200 ? times("<a>", 100'000) : std::string();  // 20 million elements
  });
}

void nestedOds(const fs::path& p) {
  ZipFile z(p);
  z.add("content.xml", [](size_t i) {
    if (i == 0) {
      return std::string(
          "<office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">");
    }
    return i <= 200 ? times("<a>", 100'000) : std::string();
  });
}

// A gigabyte of shared strings: 1 000 000 of 1 000 bytes, each within the cell bound, in a
// file whose noise lets its parts inflate to the 1 GB bound.
void sharedStrings(const fs::path& p) {
  ZipFile z(p);
  std::mt19937 rng(1);
  std::string noise(6u << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  z.add("xl/media/image1.png", noise);
  z.add("xl/workbook.xml", kBook);
  z.add("xl/_rels/workbook.xml.rels", kRels);
  const std::string si = "<si><t>" + std::string(1000, 'A') + "</t></si>";
  z.add("xl/sharedStrings.xml", [&si](size_t i) {
    if (i == 0) return std::string("<sst xmlns=\"") + kMain + "\">";
    if (i <= 1000) return times(si, 1000);
    return i == 1001 ? std::string("</sst>") : std::string();
  });
  z.add("xl/worksheets/sheet1.xml",
        std::string("<worksheet xmlns=\"") + kMain +
            "\"><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>");
}

// An honest book: a header, then customers with a number key under format 000000, a
// name and an RFC as shared strings, a birth date cell.
void honest(const fs::path& p, size_t customers) {
  ZipFile z(p);
  z.add("xl/workbook.xml", kBook);
  z.add("xl/_rels/workbook.xml.rels", kRels);
  z.add("xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain +
                             "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" "
                             "formatCode=\"000000\"/><numFmt numFmtId=\"165\" "
                             "formatCode=\"dd/mm/yyyy\"/></numFmts><cellXfs count=\"3\"><xf "
                             "numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
                             "</cellXfs></styleSheet>");
  std::mt19937 rng(2);
  const char* given[] = {"JOSÉ", "MARÍA", "JUAN", "GUADALUPE", "ANA", "LUIS", "ROSA", "PEDRO"};
  const char* surname[] = {"HERNÁNDEZ", "GARCÍA", "LÓPEZ", "PÉREZ", "NÚÑEZ", "PATIÑO", "RUIZ"};
  z.add("xl/sharedStrings.xml", [&](size_t i) {
    if (i == 0) {
      return std::string("<sst xmlns=\"") + kMain +
             "\"><si><t>No. de cliente</t></si><si><t>Nombre</t></si><si><t>RFC</t></si>"
             "<si><t>Fecha de nacimiento</t></si>";
    }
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
      const size_t n = (i - 1) * 1000 + k;
      out += "<row><c s=\"1\"><v>" + std::to_string(n) + "</v></c><c t=\"s\"><v>" +
             std::to_string(4 + 2 * n) + "</v></c><c t=\"s\"><v>" + std::to_string(5 + 2 * n) +
             "</v></c><c s=\"2\"><v>" + std::to_string(15000 + n % 20000) + "</v></c></row>";
    }
    return out;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") {
    const fs::path dir = argv[2];
    nested(dir / "anidado_20M.xlsx");
    nestedOds(dir / "anidado_20M.ods");
    sharedStrings(dir / "textos_1GB.xlsx");
    honest(dir / "cartera_200k.xlsx", 200'000);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "read") {
    const fs::path file = argv[2];
    const auto start = std::chrono::steady_clock::now();
    auto [customers, err] = orvelo::screening::readCustomers(file);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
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
