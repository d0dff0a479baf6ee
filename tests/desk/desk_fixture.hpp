// An account folder as the program leaves it after runs, written with the program's own
// writers: download logs, extracts and a «Coincidencias» file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/csv.hpp"
#include "base/path_text.hpp"
#include "desk/desk.hpp"
#include "download_log/download_log.hpp"
#include "ocr/ocr.hpp"
#include "screening/screening.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::desk::fixture {

namespace fs = std::filesystem;

// Accented names go through the project's own conversion, because fs::path reads a narrow string
// in an encoding that depends on the platform.
inline fs::path u8(std::string_view s) { return base::pathFromText(s); }

// One person of a letter, as the extract writes it.
struct Person {
  // The defaults describe a blocking order, so a person to be blocked needs only name, RFC and
  // CURP. A letter that lifts a block must pass accion, detalle and oficio together, as firstRun
  // does for ANA LÓPEZ.
  Person(std::string n, std::string r, std::string c, std::string a = "Agregar",
         std::string d = "Incorporación a la Lista de Personas Bloqueadas",
         std::string o = "110/G/00001/2026")
      : nombre(std::move(n)),
        rfc(std::move(r)),
        curp(std::move(c)),
        accion(std::move(a)),
        detalle(std::move(d)),
        oficio(std::move(o)) {}
  std::string nombre, rfc, curp, accion, detalle, oficio;
  // Written day first, while the notice date in extractRow is year first; both mean 5 January
  // 2026.
  std::string fecha = "05/01/2026", revisar;
};

// Rows with the same archivo become persons of one letter. The path is relative to the account
// folder and uses "/".
inline ocr::ExtractRow extractRow(const Person& p, const std::string& notice,
                                  const std::string& archivo, const std::string& documento) {
  ocr::ExtractRow r;
  r[ocr::kColFechaOficio] = p.fecha;
  r[ocr::kColNombre] = p.nombre;
  r[ocr::kColRFC] = p.rfc;
  r[ocr::kColCURP] = p.curp;
  r[ocr::kColAccion] = p.accion;
  r[ocr::kColDetalle] = p.detalle;
  r[ocr::kColOficio] = p.oficio;
  r[ocr::kColAcuerdo] = "25/2024";
  r[ocr::kColIdAviso] = notice;
  r[ocr::kColFechaAviso] = "2026-01-05";
  r[ocr::kColDocumento] = documento;
  r[ocr::kColRevisar] = p.revisar;
  r[ocr::kColArchivo] = archivo;
  return r;
}

// A failed ASSERT returns from this helper only, not from the test that called it, so the test
// goes on without the file.
inline void writeExtract(const fs::path& file, const std::vector<ocr::ExtractRow>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : rows) out.emplace_back(r.begin(), r.end());
  ASSERT_FALSE(ocr::writeCSVAll(
      file, std::vector<std::string>(ocr::extractColumns.begin(), ocr::extractColumns.end()), out));
}

// The stamp has the form "2026-01-05 0910"; the desk later shows it as the arrival time,
// "2026-01-05 09:10".
inline void writeLog(const fs::path& folder, const std::string& stamp,
                     const std::vector<download_log::DownloadRow>& rows) {
  ASSERT_TRUE(download_log::writeCSV(folder / u8("Bitacora " + stamp + ".csv"), rows).ok());
}

// A «Coincidencias» file for the customers against the extract's entries as screening
// matches them; `task` adds the «Qué hacer» column the newer screening writes.
inline void writeMatches(const fs::path& folder, const std::string& stamp,
                         const std::vector<screening::Customer>& customers) {
  // The entries come from the accumulated extract on disk, so that file must be written first.
  // Persons present only in a single run's extract are not matched here.
  auto [entries, err] = screening::readExtract(folder / "Extracto de oficios (acumulado).csv");
  ASSERT_FALSE(err) << err.message();
  const auto m = screening::matchCustomers(customers, entries);
  testing::spit(folder / u8("Coincidencias " + stamp + ".csv"),
                screening::matchesCSV(customers, entries, m));
}

// Two letters of one notice: one ordering a block of two persons, one lifting it.
struct Bank {
  // folder is built from dest, so dest has to stay declared before it: members are initialised in
  // declaration order.
  fs::path dest, folder;
  std::string account = "Banco Uno";
  explicit Bank(const fs::path& root) : dest(root / "destino"), folder(dest / "Banco Uno") {
    fs::create_directories(folder);
  }
  // Relative to the account folder, as the extract wants it; the download log gets the full path,
  // which firstRun puts together.
  std::string noticeFolder() const { return "2026-01-05 - PERSONAS BLOQUEADAS (A1)"; }
  std::string letterA() const { return noticeFolder() + "/Oficio 1.pdf"; }
  std::string letterB() const { return noticeFolder() + "/Oficio 2.pdf"; }

  // The log comes first, then the extract, and the matches last because they are computed from
  // that extract. No PDF is created; the letters exist only as names in these files.
  void firstRun() {
    const std::string nf = base::pathText(folder / u8(noticeFolder()));
    writeLog(folder, "2026-01-05 0910",
             {{"2026-01-05", "PERSONAS BLOQUEADAS", "A1", "Oficio 1", nf + "/Oficio 1.pdf",
               "Descargado", "JOSÉ MUÑOZ PEÑA"},
              {"2026-01-05", "PERSONAS BLOQUEADAS", "A1", "Oficio 2", nf + "/Oficio 2.pdf",
               "Descargado", ""}});
    writeExtract(
        folder / "Extracto de oficios (acumulado).csv",
        {extractRow({"JOSÉ MUÑOZ PEÑA", "MUPJ800101AB1", "MUPJ800101HDFXXX01"}, "A1", letterA(),
                    "Oficio 1"),
         extractRow({"GRUPO ÁLAMO SA DE CV", "GAL010101AB2", ""}, "A1", letterA(), "Oficio 1"),
         extractRow({"ANA LÓPEZ", "LOAA900202CD3", "", "Quitar",
                     "Eliminación de la Lista de Personas Bloqueadas", "110/G/00002/2026"},
                    "A1", letterB(), "Oficio 2")});
    // C-77 shares the RFC of the first person and C-90 has nothing but Ana's name, without
    // accents. Both letters end up with a match, which the withMatches case of the filter test
    // counts on.
    writeMatches(
        folder, "2026-01-05 0912",
        {{"C-77", "Jose Munoz Pena", "MUPJ800101AB1", "", ""}, {"C-90", "Ana Lopez", "", "", ""}});
  }
};

}  // namespace orvelo::desk::fixture
