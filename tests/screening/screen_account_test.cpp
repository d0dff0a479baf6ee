// Two extraction runs over real letter texts, then the account's customers screened against
// what they extracted: the «Coincidencias» file as the officer opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/csv.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "ocr/ocr.hpp"
#include "screening/internal.hpp"
#include "screening/screening.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::screening {
namespace {

namespace fs = std::filesystem;

// Bytes are read in binary, so checks on the mark and on "\r\n" see what is really on disk. A path
// that cannot be opened gives an empty string, not a failure.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole file, creating its folders first. Tests use this to change the customers or
// the extract between two screenings of one account.
void spit(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary: it closes at the end of this statement, so the bytes are in the
  // file before the next call reads it.
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The way Excel saves "CSV" on a Spanish Windows.
std::string windows1252(std::string_view utf8) {
  // Each code point is cut to one byte, which is right where Unicode and Windows-1252 share
  // numbers: ASCII and U+00A0 to U+00FF. «é», U+00E9, becomes the byte E9. Texts given here must
  // keep to those ranges; «€», U+20AC, would come out as AC.
  std::string out;
  for (char32_t cp : base::toRunes(utf8)) out += static_cast<char>(cp);
  return out;
}

// googletest builds a new fixture for each test, so no test sees the extract or the matches files
// of another. The account folder comes into being with the first file written under it.
class ScreenAccount : public ::testing::Test {
 protected:
  ScreenAccount() : acc_(dir_.path() / "Cuenta") {}

  // One extraction run of the account over one letter whose text is already cached.
  void extractionRun(const std::string& stamp, const std::string& id, const std::string& text) {
    // The last digit of the id doubles as the last digit of the day: "17" gives 2026-12-17 and
    // "26" gives 2026-12-16. Ids passed here need two digits.
    const std::string notice = "2026-12-1" + id.substr(1) + " - Personas bloqueadas (" + id + ")";
    const fs::path pdf = acc_ / notice / ("Oficio " + id + ".pdf");
    spit(pdf, "%PDF-1.4\n%letter\n");
    // The cached text has the same notice folder and file stem as the PDF, under "_texto_oficios".
    // The PDF itself is a stub with no letter in it, so the persons can come from this text alone.
    spit(acc_ / "_texto_oficios" / notice / ("Oficio " + id + ".txt"),
         slurp(fs::path(ORVELO_SOURCE_DIR) / "tests/data/screening" / text));
    // The id and the title given here come back in the matches file as columns 17 and 18, where
    // the first test looks for them.
    std::vector<download_log::DownloadRow> rows = {
        {"2026-12-1" + id.substr(1), "Oficios de Personas Bloqueadas", id, "Oficio " + id,
         base::pathText(pdf), "Descargado", ""}};
    base::Reporter report{[](const std::string&) {}, [](int64_t, int64_t) {},
                          [](const std::string&) {}};
    auto r = ocr::extractRows(acc_, stamp, rows, report);
    // A failed ASSERT leaves this helper, not the test that called it, and it needs a function
    // returning void. When a later expectation fails too, look at this one first.
    ASSERT_GT(r.count, 0);
    ASSERT_EQ(r.problem, "");
  }

  testing::TempDir dir_;
  // Must stay declared after dir_: members are built in declaration order and this path is taken
  // from dir_.
  fs::path acc_;
};

TEST_F(ScreenAccount, FindsTheLettersPersonsAmongTheCustomers) {
  extractionRun("2026-12-20 0900", "17", "oficio_17.txt");
  extractionRun("2026-12-21 1015", "26", "oficio_26.noisy.txt");

  const fs::path cartera = dir_.path() / "cartera.csv";
  // A title row stands above the headings, and the company of C06 holds the separator inside
  // quotes. Ten customers must still come out, so neither the title nor the headings may count as
  // one and the quoted cell may not be split.
  spit(cartera,
       windows1252("Reporte de clientes;;;;;;;\r\n"
                   "No. de cliente;Nombre;Apellido paterno;Apellido materno;Razón social;RFC;"
                   "CURP;Fecha de nacimiento\r\n"
                   "C01;VICTOR HUGO;DIAZ;BECERRA;;;;01/05/1976\r\n"
                   "@C02;Elías;Herrera;Patiño;;HEPE610127H82;;\r\n"
                   "C03;PEDRO;RAMIREZ;;;;;\r\n"
                   "C04;HUGO;SALINAS;;;SAHU960521AB1;;\r\n"
                   "C05;SAMUEL;CONTRERAS;TORRES;;;;15/07/1980\r\n"
                   "C06;;;;\"Tecnologías Estratégicas de la Costa; SA de CV\";TEC040703JI4;;\r\n"
                   "C07;Yolanda;Flores;;;;;\r\n"
                   "C08;MANUEL;PATINNO;GOMEZ;;;;\r\n"
                   "C09;ANGEL;MUNOZ;RODRIGUEZ;;;;\r\n"
                   "C10;JUAN;PEREZ;LOPEZ;;;;01/01/1980\r\n"));

  // This instant is 10:16 in UTC, while the texts and the file name below use local time.
  const base::TimePoint now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 21) +
                              std::chrono::hours(10) + std::chrono::minutes(16);
  const ScreenResult r = screenAccount({acc_, cartera, now});
  ASSERT_EQ(r.problem, "");
  EXPECT_EQ(r.customers, 10);
  // Exact, probable and homonym, in that order: 3 + 4 + 2 = 9 matches. C10 is the one customer of
  // the ten who matches nobody.
  EXPECT_EQ(r.counts, (std::array<int64_t, 3>{3, 4, 2}));
  EXPECT_EQ(resultFragment(r.total()), "9 coincidencia(s) con la cartera (ver «Coincidencias…»)");

  // The expected day and hour are derived from the machine's zone. At UTC the name is
  // "Coincidencias 2026-12-21 1016.csv"; six hours behind, it ends in "0416.csv". The minute is
  // written out, which supposes a zone whole hours away from UTC.
  const base::LocalTime l = base::localTime(now);
  EXPECT_EQ(r.summary,
            "10 clientes leídos el " + base::padLeft(std::to_string(l.day), 2) + "/12/2026");
  const std::string name = "Coincidencias 2026-12-" + base::padLeft(std::to_string(l.day), 2) +
                           " " + base::padLeft(std::to_string(l.hour), 2) + "16.csv";
  EXPECT_EQ(r.file, acc_ / name);

  const std::string data = slurp(r.file);
  // Fatal on purpose: the parsing below drops the first three bytes as the mark, which makes sense
  // only once it is known to be there.
  ASSERT_TRUE(data.starts_with(base::kUtf8Bom));
  EXPECT_TRUE(data.ends_with("\"\r\n"));
  auto rows = ocr::readCSVLenient(std::string_view(data).substr(3));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], std::vector<std::string>(matchColumns.begin(), matchColumns.end()));
  // With the headings gone, rows[i] lines up with r.matches[i], as the loop further down needs.
  rows.erase(rows.begin());

  // Level, task, customer key, new; in level order, then letter order. The first screening
  // of the file reports every match for the first time.
  std::vector<std::array<std::string, 4>> got;
  for (const auto& row : rows) {
    // Guards the fixed column numbers used here and below, up to 19.
    ASSERT_EQ(row.size(), matchColumns.size());
    got.push_back({row[0], row[1], row[2], row[19]});
  }
  const std::string block = "Bloquear de inmediato", verify = "Verificar y bloquear";
  // C09 comes before C08 because letters, not customers, decide the order within a level. The key
  // of @C02 gains an apostrophe so that a spreadsheet takes it as text and not as a formula.
  const std::vector<std::array<std::string, 4>> want = {
      {"Coincidencia exacta", block, "C01", "Sí"},
      {"Coincidencia exacta", block, "'@C02", "Sí"},
      {"Coincidencia exacta", block, "C06", "Sí"},
      {"Coincidencia probable", verify, "C03", "Sí"},
      {"Coincidencia probable", verify, "C07", "Sí"},
      {"Coincidencia probable", verify, "C09", "Sí"},
      {"Coincidencia probable", verify, "C08", "Sí"},
      {"Homónimo", "Sin acción: homónimo (difiere: RFC)", "C04", "Sí"},
      {"Homónimo", "Sin acción: homónimo (difiere: Fecha de nacimiento)", "C05", "Sí"}};
  EXPECT_EQ(got, want);
  // The result names the very matches of the file, in its order, for the run's report.
  ASSERT_EQ(r.matches.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(levelText(r.matches[i].level), rows[i][0]) << i;
    EXPECT_EQ(r.matches[i].task, rows[i][1]) << i;
    EXPECT_EQ(r.matches[i].customer, rows[i][3]) << i;
    EXPECT_EQ(r.matches[i].person, rows[i][7]) << i;
    EXPECT_TRUE(r.matches[i].fresh) << i;
  }

  // The evidence of one match, field by field.
  const auto& c02 = rows[1];
  // The name is put together from three cells of the customer file: given name, then paternal and
  // maternal surnames.
  EXPECT_EQ(c02[3], "Elías Herrera Patiño");
  EXPECT_EQ(c02[4], "HEPE610127H82");
  EXPECT_EQ(c02[7], "ELÍAS HERRERA PATIÑO");
  EXPECT_EQ(c02[8], "ELÍAS HERRERA");
  EXPECT_EQ(c02[9], "HEPE610127H82");
  // Column 12 tells what agrees and column 13 what differs, so the latter is empty for an exact
  // match.
  EXPECT_EQ(c02[12], "RFC, Nombre");
  EXPECT_EQ(c02[13], "");
  EXPECT_EQ(c02[14], "Agregar");
  EXPECT_FALSE(c02[15].empty());  // letter number
  EXPECT_FALSE(c02[16].empty());  // letter date
  EXPECT_EQ(c02[17], "17");
  EXPECT_EQ(c02[18], "Oficio 17");
  // The last row is C05, a homonym: the name agrees, but the customer's birth date, 15/07/1980, is
  // not the letter's.
  EXPECT_EQ(rows.back()[12], "Nombre");
  EXPECT_EQ(rows.back()[13], "Fecha de nacimiento");
}

TEST_F(ScreenAccount, UnreadableCustomerFileLeavesEverythingAsItWas) {
  extractionRun("2026-12-20 0900", "17", "oficio_17.txt");
  const ScreenResult r =
      screenAccount({acc_, dir_.path() / base::pathFromText("no está.xlsx"), base::TimePoint{}});
  EXPECT_EQ(r.problem,
            "no se pudo leer la cartera de clientes «no está.xlsx»: no existe o no se "
            "puede abrir");
  // With no customers read there is no count to tell, so the summary repeats the problem.
  EXPECT_EQ(r.summary, r.problem);
  EXPECT_TRUE(r.file.empty());
  EXPECT_EQ(resultFragment(r.total()), "");
  for (const auto& e : fs::directory_iterator(acc_)) {
    EXPECT_FALSE(base::pathText(e.path().filename()).starts_with("Coincidencias"));
  }
}

TEST_F(ScreenAccount, ExtractSavedOverByASpreadsheet) {
  // Opened in Excel and saved again: semicolons, Windows-1252, columns in another order.
  spit(acc_ / "Extracto de oficios (acumulado).csv",
       windows1252("Archivo;RFC;Nombre;Acción;Revisar\r\nA/Oficio 1.pdf;;JOSÉ PEÑA;Agregar;"
                   "Revisar nombre\r\n"));
  const fs::path cartera = dir_.path() / "cartera.csv";
  // No accents and no identifiers: the name alone has to pair "Jose Pena" with "JOSÉ PEÑA", which
  // gives one probable match.
  spit(cartera, "Nombre\nJose Pena\n");
  const ScreenResult r = screenAccount({acc_, cartera, base::TimePoint{}});
  ASSERT_EQ(r.problem, "");
  EXPECT_EQ(r.counts, (std::array<int64_t, 3>{0, 1, 0}));
  const std::string data = slurp(r.file);
  EXPECT_NE(data.find("\"JOSÉ PEÑA\""), std::string::npos);
  // The line end in the searched text pins these two as the last columns of the row, wherever they
  // stood in the extract.
  EXPECT_NE(data.find("\"Revisar nombre\",\"A/Oficio 1.pdf\"\r\n"), std::string::npos);

  // An empty extract has no headings, so the screening fails on the missing column. It must not
  // pass for an account without blocked persons.
  spit(acc_ / "Extracto de oficios (acumulado).csv", "");
  const ScreenResult bad = screenAccount({acc_, cartera, base::TimePoint{}});
  EXPECT_EQ(bad.problem,
            "no se pudo cruzar la cartera: el extracto «Extracto de oficios (acumulado).csv» no "
            "tiene la columna «Nombre»");
  // The customers were read before the extract failed, so the summary still counts them.
  EXPECT_EQ(bad.summary, customersSummary(1, base::TimePoint{}));
}

// The file must hold the mark and a headings row, since both are removed unchecked. The text from
// slurp lives until the end of the first statement, long enough for the rows to be copied out of
// it.
std::vector<std::vector<std::string>> fileRows(const fs::path& file) {
  auto rows = ocr::readCSVLenient(std::string_view(slurp(file)).substr(3));
  rows.erase(rows.begin());
  return rows;
}

std::vector<std::string> matchesFiles(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = base::pathText(e.path().filename());
    if (name.starts_with("Coincidencias") && name.ends_with(".csv")) out.push_back(name);
  }
  // Directory iteration has no set order, so the names are sorted to make the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// «Nuevo en esta ejecución» says whether the account was ever told of the match, and the
// file is written again only when the matches changed.
TEST_F(ScreenAccount, NewMatchesAcrossScreenings) {
  extractionRun("2026-12-20 0900", "17", "oficio_17.txt");
  const fs::path cartera = dir_.path() / "cartera.csv";
  // JUAN PEREZ matches nobody in the letter, so one match is expected from two customers.
  spit(cartera, "Nombre;RFC\nHUGO SALINAS;SAHU960521RF6\nJUAN PEREZ;\n");
  const base::TimePoint day = std::chrono::sys_days(std::chrono::year(2026) / 12 / 21);
  using std::chrono::hours;

  const ScreenResult first = screenAccount({acc_, cartera, day + hours(9)});
  ASSERT_EQ(first.problem, "");
  ASSERT_EQ(first.total(), 1);
  EXPECT_TRUE(first.matches[0].fresh);
  EXPECT_EQ(fileRows(first.file)[0][19], "Sí");

  // The same customers and letters: nothing new, no new file; the result names the last one.
  const ScreenResult same = screenAccount({acc_, cartera, day + hours(10)});
  ASSERT_EQ(same.problem, "");
  // An unchanged screening returns the earlier file, though the match itself is no longer marked
  // as new.
  EXPECT_EQ(same.file, first.file);
  EXPECT_FALSE(same.matches[0].fresh);
  EXPECT_EQ(matchesFiles(acc_).size(), 1u);

  // A new letter and a new customer: only their matches are new.
  extractionRun("2026-12-21 1015", "26", "oficio_26.noisy.txt");
  spit(cartera, "Nombre;RFC\nHUGO SALINAS;SAHU960521RF6\nJUAN PEREZ;\nSAMUEL CONTRERAS;\n");
  const ScreenResult later = screenAccount({acc_, cartera, day + hours(11)});
  ASSERT_EQ(later.problem, "");
  ASSERT_NE(later.file, first.file);
  EXPECT_EQ(matchesFiles(acc_).size(), 2u);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& row : fileRows(later.file)) got.emplace_back(row[3], row[19]);
  // Hugo was told of in the first file and stays "No", even though this file is a new one. Samuel
  // appears with the second letter and is "Sí".
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"HUGO SALINAS", "No"},
                                                                   {"SAMUEL CONTRERAS", "Sí"}}));
  for (size_t i = 0; i < later.matches.size(); ++i) {
    EXPECT_EQ(later.matches[i].fresh, got[i].second == "Sí");
  }

  // A file of an earlier version of the columns never stands for the same matches.
  const fs::path old = acc_ / "Coincidencias 2026-12-21 1200.csv";
  spit(old, "\xEF\xBB\xBF\"Nivel\",\"Clave de cliente\"\r\n");
  const ScreenResult after = screenAccount({acc_, cartera, day + hours(13)});
  EXPECT_NE(after.file, old);
  // The files of the first and the third screening, the one written by hand above, and the one
  // just made. The second screening added none.
  EXPECT_EQ(matchesFiles(acc_).size(), 4u);
}

TEST_F(ScreenAccount, StoppedScreeningWritesNothing) {
  extractionRun("2026-12-20 0900", "17", "oficio_17.txt");
  const fs::path cartera = dir_.path() / "cartera.csv";
  spit(cartera, "Nombre\nHUGO SALINAS\n");
  std::vector<std::pair<int64_t, int64_t>> seen;
  ScreenInput in{acc_, cartera, base::TimePoint{}};
  in.progress = [&](int64_t done, int64_t total) { seen.emplace_back(done, total); };
  // The stop is asked for from the start, yet reading reports one block before it is heeded. This
  // small file fits in that block, so progress is seen once, with done equal to total.
  in.stopped = [] { return true; };
  const ScreenResult r = screenAccount(in);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.problem,
            "se detuvo el cruce de la cartera antes de terminar: no se escribió ningún archivo "
            "de coincidencias");
  EXPECT_TRUE(matchesFiles(acc_).empty());
  const auto size = static_cast<int64_t>(fs::file_size(cartera));
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{size, size}}));
  EXPECT_EQ(screeningPhase(1, 3), "Cruzando la cartera de clientes… 33 %");
  // A total of zero leaves the percentage out, as there is nothing to divide by.
  EXPECT_EQ(screeningPhase(0, 0), "Cruzando la cartera de clientes…");
}

// A hostile file whose every row names a blocked person beside cells as long as a cell may
// be: what the matches would keep is bounded, and the screening says why it stopped.
TEST_F(ScreenAccount, MatchesBeyondWhatCanBeKeptStopTheScreening) {
  spit(acc_ / "Extracto de oficios (acumulado).csv",
       "Nombre,Acción\r\nJUAN PÉREZ LÓPEZ,Agregar\r\n");
  const fs::path cartera = dir_.path() / "cartera.csv";
  {
    // The inner scope closes the stream, so that everything is flushed to disk before the
    // screening opens the file.
    std::ofstream out(cartera, std::ios::binary);
    out << "Cliente;Nombre;RFC;CURP;Fecha de nacimiento\r\n";
    const std::string junk(kMaxCellBytes, 'x');
    for (int i = 0; i < 60000; ++i) {
      // The number in front makes each customer key different, so the rows stay distinct
      // customers, each with the blocked name.
      out << i << junk << ";JUAN PEREZ LOPEZ;" << junk << ";" << junk << ";" << junk << "\r\n";
    }
  }
  const ScreenResult r = screenAccount({acc_, cartera, base::TimePoint{}});
  // Only the start of the message is compared, up to the parenthesis, so the test does not depend
  // on the text inside it.
  EXPECT_TRUE(
      r.problem.starts_with("no se pudo cruzar la cartera: da más coincidencias con el "
                            "extracto de las que el programa puede guardar ("))
      << r.problem;
  EXPECT_TRUE(r.file.empty());
  // The matches found before the limit are dropped: a partial list could be taken for the full
  // one.
  EXPECT_EQ(r.total(), 0);
  EXPECT_TRUE(matchesFiles(acc_).empty());
}

TEST(ResultTexts, SummaryGroupsThousands) {
  const base::TimePoint t =
      std::chrono::sys_days(std::chrono::year(2026) / 12 / 21) + std::chrono::hours(12);
  const base::LocalTime l = base::localTime(t);
  const std::string date = base::padLeft(std::to_string(l.day), 2) + "/12/2026";
  EXPECT_EQ(customersSummary(12480, t), "12 480 clientes leídos el " + date);
  EXPECT_EQ(customersSummary(1000000, t), "1 000 000 clientes leídos el " + date);
  EXPECT_EQ(customersSummary(7, t), "7 clientes leídos el " + date);
  // The singular is for exactly one customer; zero takes the plural, as the next line shows.
  EXPECT_EQ(customersSummary(1, t), "1 cliente leído el " + date);
  EXPECT_EQ(customersSummary(0, t), "0 clientes leídos el " + date);
}

TEST(MatchesCSV, FormulaCellsStayText) {
  // One cell for each opening character that a spreadsheet may read as a formula, plus a lone "-"
  // and a leading tab. The values are key, name, RFC, CURP and birth date, and land in columns 2
  // to 6.
  std::vector<Customer> cs = {{"=1+1", "+ANA -RUIZ", "@x", "-", "\tdate"}};
  std::vector<ExtractEntry> es(1);
  es[0].nombre = "=HYPERLINK(\"http://x\")";
  // The two zeros are indexes into cs and es: a match points at its customer and its letter entry,
  // and the cells are taken from there.
  const std::string csv = matchesCSV(cs, es, {{Level::Probable, 0, 0, "Nombre", "", "=cmd"}});
  const auto rows = ocr::readCSVLenient(std::string_view(csv).substr(3));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][1], "'=cmd");
  EXPECT_EQ(rows[1][2], "'=1+1");
  EXPECT_EQ(rows[1][3], "'+ANA -RUIZ");
  EXPECT_EQ(rows[1][4], "'@x");
  EXPECT_EQ(rows[1][5], "'-");
  EXPECT_EQ(rows[1][6], "'\tdate");
  // The quotes inside the cell must survive the round trip through the file as well as the added
  // apostrophe.
  EXPECT_EQ(rows[1][7], "'=HYPERLINK(\"http://x\")");
  // The level text opens with a letter, so it is left without an apostrophe.
  EXPECT_EQ(rows[1][0], "Coincidencia probable");
}

}  // namespace
}  // namespace orvelo::screening
