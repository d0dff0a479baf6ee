/*
 * Runs the desk against a temporary account folder, from indexing what earlier runs left on disk
 * to deciding on letters and writing a day's proof. Outside the schema tests, each test writes the
 * account's files, opens the desk and indexes the destination, then finds its letters again by PDF
 * path. The officer's decisions are held both in the database and in a journal beside it, and the
 * recovery tests ruin the first to show that the second brings them back. A test closes the desk
 * before it opens, replaces or damages the database file itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/file.hpp"
#include "desk/internal.hpp"
#include "screening/screening.hpp"
#include "tests/desk/desk_fixture.hpp"

namespace orvelo::desk {
namespace {

using namespace fixture;
using testing::FakeClock;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

// An instant in January 2026 counted in UTC: at(6, 8, 0) is 08:00 UTC on the 6th. The proof shows
// local hours, so the proof tests convert before they compare.
base::TimePoint at(int day, int hour, int minute) {
  using namespace std::chrono;
  return sys_days{2026y / 1 / day} + hours(hour) + minutes(minute);
}

// Fixes the name decisions are signed with, so attendedBy and the proof's «Quién» column can be
// compared with «oficial».
Desk::Options officer() {
  Desk::Options o;
  o.who = [] { return "oficial"; };
  return o;
}

// Member order matters: bank and data are initialised from tmp, and desk, declared last, is
// destroyed first, while the folder that holds its database still belongs to tmp.
struct Opened {
  TempDir tmp;
  Bank bank{tmp.path()};
  fs::path data = tmp.path() / "Tandril";
  std::unique_ptr<Desk> desk;
  // The new desk is opened before the assignment destroys the old one, so a restart needs
  // desk.reset() first; otherwise two desks would have the same database open.
  void open() { desk = Desk::open(data, officer()); }
  // Goes through the two states a new desk has: it asks for a first index, then gets one from the
  // whole destination folder.
  void openIndexed() {
    open();
    ASSERT_TRUE(desk->needsFirstIndex());
    ASSERT_FALSE(desk->indexDestination(bank.dest));
  }
  // Looks the letter up through the public listing, so the state passed is also a check: a letter
  // missing from that list is a failure. That failure does not stop the test, which goes on with
  // an empty LetterView; this is why callers assert that persons is not empty before taking the
  // first one.
  LetterView byPath(const std::string& path, Pending state = Pending::all) {
    LetterFilter f;
    f.state = state;
    for (const auto& l : desk->letters(f).letters)
      if (l.pdf == bank.folder / u8(path)) return l;
    ADD_FAILURE() << "no letter " << path;
    return {};
  }
};

// The heading line is not among the rows, so a caller can compare each row with one person or
// match.
std::vector<std::vector<std::string>> csvRows(const fs::path& file) {
  auto [t, err] = readTable(file);
  EXPECT_FALSE(err);
  return t.rows;
}

// The two values are read through a separate connection after the desk has closed. SQLite stores
// both user_version and WAL mode in the file, so they show what was left on disk and not a setting
// of the desk's own connection.
TEST(DeskSchema, NewDatabaseIsAtTheCurrentVersionInWalMode) {
  Opened o;
  o.open();
  EXPECT_TRUE(o.desk->needsFirstIndex());
  o.desk.reset();
  Db db;
  ASSERT_FALSE(db.open(o.data / "orvelo.db", false, true));
  EXPECT_EQ(db.scalar("PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
}

// A file the first desk wrote: its letters stay, its persons become searchable and its
// decisions keep their effect.
TEST(DeskSchema, MigratesAVersionOneFile) {
  Opened o;
  fs::create_directories(o.data);
  {
    Db db;
    ASSERT_FALSE(db.open(o.data / "orvelo.db", true));
    ASSERT_FALSE(db.exec(kSchemaV1));
    // The 'indexed' row marks the first index as done, so the migrated desk must not ask for one.
    // The letter is already attended by 'ana', which gives the migration a decision to preserve.
    ASSERT_FALSE(db.exec(
        "INSERT INTO meta VALUES ('indexed', '1'), ('folder:Banco Uno', '/x');"
        "INSERT INTO letters(id, account, folder, path, notice_id, notice_date, document, "
        "number, date, kind, action, agreement, arrived, attended, attended_by) VALUES (1, "
        "'Banco Uno', '/x', 'a.pdf', 'A1', '2026-01-05', 'Oficio 1', '110/G/00001/2026', "
        "'05/01/2026', 'Incorporación', 'Agregar', '25/2024', '2026-01-05 09:10', 1, 'ana');"
        "INSERT INTO persons(letter, pos, name, alias, rfc, curp, birth, review, rkey) VALUES "
        "(1, 0, 'JOSÉ MUÑOZ', '', 'MUPJ800101AB1', '', '', '', 'k');"
        "PRAGMA user_version = 1;"));
  }
  o.open();
  EXPECT_FALSE(o.desk->needsFirstIndex());
  EXPECT_EQ(o.desk->state().notice, "");
  // The person was inserted with plain SQL before the desk opened the file, so the unaccented
  // query also shows that opening it made old rows searchable.
  auto hits = o.desk->search("munoz");
  ASSERT_FALSE(hits.err);
  ASSERT_EQ(hits.value.size(), 1u);
  EXPECT_EQ(hits.value[0].person.name, "JOSÉ MUÑOZ");
  EXPECT_TRUE(hits.value[0].letter.attended);
  EXPECT_EQ(hits.value[0].letter.attendedBy, "ana");
  o.desk.reset();
  Db db;
  ASSERT_FALSE(db.open(o.data / "orvelo.db", false, true));
  EXPECT_EQ(db.scalar("PRAGMA user_version"), "2");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM pragma_table_info('matches') WHERE name = 'task'"),
            "1");
}

// Reduces files and desk to lists of joined keys, such as "file|name|RFC", and compares them
// without regard to order. A row that was lost, doubled or tied to the wrong letter shows up as a
// difference.
TEST(DeskIndex, HoldsTheLettersPersonsAndMatchesOfTheFiles) {
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  EXPECT_FALSE(o.desk->needsFirstIndex());
  LetterFilter all;
  all.state = Pending::all;
  const LetterPage page = o.desk->letters(all);
  ASSERT_EQ(page.total, 2);

  // Every extract row is a person of the letter its «Archivo» names.
  std::vector<std::string> fromFile, fromDesk;
  for (const auto& r : csvRows(o.bank.folder / "Extracto de oficios (acumulado).csv"))
    fromFile.push_back(r[ocr::kColArchivo] + "|" + r[ocr::kColNombre] + "|" + r[ocr::kColRFC]);
  std::vector<std::string> matchesFile, matchesDesk;
  // Gives a column's position by its heading. The heading must exist: an unknown one yields the
  // number of columns, one past the last field of a row.
  auto col = [](std::string_view name) {
    const auto& cols = screening::matchColumns;
    return static_cast<size_t>(std::find(cols.begin(), cols.end(), name) - cols.begin());
  };
  for (const auto& r : csvRows(o.bank.folder / "Coincidencias 2026-01-05 0912.csv"))
    matchesFile.push_back(r[col("Clave de cliente")] + "|" + r[col("Nombre en el oficio")] + "|" +
                          r[col("Nivel")]);
  for (const auto& l : page.letters) {
    EXPECT_EQ(l.account, "Banco Uno");
    EXPECT_EQ(l.noticeTitle, "PERSONAS BLOQUEADAS");
    EXPECT_EQ(l.arrived, "2026-01-05 09:10");
    // Two levels above the PDF is the account folder: "Oficio 1.pdf" lies in the notice folder,
    // and that lies beside the log.
    EXPECT_TRUE(fs::exists(l.pdf.parent_path().parent_path() / "Bitacora 2026-01-05 0910.csv"));
    // The extract writes the path as the program's platform does; the fixture with "/".
    std::string rel = base::pathText(fs::relative(l.pdf, o.bank.folder));
    std::replace(rel.begin(), rel.end(), '\\', '/');
    for (const auto& p : l.persons) {
      fromDesk.push_back(rel + "|" + p.name + "|" + p.rfc);
      for (const auto& m : p.matches) {
        matchesDesk.push_back(m.customerKey + "|" + p.name + "|" + m.level);
        EXPECT_TRUE(m.isNew);
      }
    }
  }
  EXPECT_THAT(fromDesk, ::testing::UnorderedElementsAreArray(fromFile));
  EXPECT_THAT(matchesDesk, ::testing::UnorderedElementsAreArray(matchesFile));
  // Two empty lists would also compare equal, so the file must have held at least one match.
  EXPECT_FALSE(matchesFile.empty());

  // The rows of letter A say «Agregar» and those of letter B «Quitar»; the task of each letter
  // follows from that.
  EXPECT_EQ(o.byPath(o.bank.letterA()).task, kBlock);
  EXPECT_EQ(o.byPath(o.bank.letterA()).number, "110/G/00001/2026");
  EXPECT_EQ(o.byPath(o.bank.letterB()).task, kUnblock);
  // The log found on disk becomes one run in the history. Its two rows share notice A1, so it
  // counts one notice and two letters.
  const auto runs = o.desk->history();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].fromDisk);
  EXPECT_EQ(runs[0].started, "2026-01-05 09:10");
  EXPECT_EQ(runs[0].notices, 1);
  EXPECT_EQ(runs[0].letters, 2);
}

TEST(DeskIndex, TakesTheTaskColumnOfANewerScreening) {
  Opened o;
  o.bank.firstRun();
  // The screening's newer file carries what to do with each match in a column of its own.
  const fs::path file = o.bank.folder / "Coincidencias 2026-01-05 0912.csv";
  // Copies the file line by line and adds one field at each end: the heading when n is 0, a value
  // on the others. This relies on each line, the last included, ending in CRLF and on no field
  // containing one.
  std::string text = testing::slurp(file), out;
  for (size_t start = 0, n = 0; start < text.size(); ++n) {
    size_t end = text.find("\r\n", start);
    out += text.substr(start, end - start) + (n == 0 ? ",\"Qué hacer\"" : ",\"Bloquear cuenta\"") +
           "\r\n";
    start = end + 2;
  }
  testing::spit(file, out);
  // The file has to be rewritten before this call, since indexing is what reads it.
  o.openIndexed();
  const LetterView a = o.byPath(o.bank.letterA());
  ASSERT_FALSE(a.persons.empty());
  ASSERT_FALSE(a.persons[0].matches.empty());
  EXPECT_EQ(a.persons[0].matches[0].task, "Bloquear cuenta");
}

TEST(DeskRun, RecordsEveryRunAndReadsWhatItWrote) {
  FakeClock fake(at(6, 8, 0));
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  const std::string nf = "2026-01-06 - PERSONAS BLOQUEADAS (A2)";
  const std::string letterC = nf + "/Oficio 3.pdf";
  writeLog(o.bank.folder, "2026-01-06 0800",
           {{"2026-01-06", "PERSONAS BLOQUEADAS", "A2", "Oficio 3",
             base::pathText(o.bank.folder / u8(letterC)), "Descargado", "PEDRO NÚÑEZ"}});
  // The accumulated extract stays as it was; this run has an extract of its own, with the same
  // stamp as its log and as the RunRecord below.
  writeExtract(o.bank.folder / "Extracto de oficios 2026-01-06 0800.csv",
               {extractRow({"PEDRO NÚÑEZ", "NUPE700303EF4", ""}, "A2", letterC, "Oficio 3")});
  // The fields go by position: start, end, mode, whether it was scheduled, summary, problems, then
  // the accounts, each with its folder and the stamp of its files.
  RunRecord run{at(6, 8, 0),
                at(6, 8, 2),
                "nuevos",
                false,
                "Listo: 1 documento(s) descargado(s).",
                "",
                {{"Banco Uno", o.bank.folder, "2026-01-06 0800"}}};
  ASSERT_FALSE(o.desk->recordRun(run));
  // A scheduled run that found nothing leaves no file, and is in the history all the same.
  RunRecord quiet{at(6, 14, 0),
                  at(6, 14, 1),
                  "nuevos",
                  true,
                  "Listo: 0 documento(s) descargado(s).",
                  "Banco Dos: contraseña incorrecta",
                  {{"Banco Uno", o.bank.folder, "2026-01-06 1400"}}};
  ASSERT_FALSE(o.desk->recordRun(quiet));

  // Three runs, newest first: 14:00 and 08:00 on the 6th, then the one indexed from disk. The
  // 08:00 run also left a log in the folder and must still appear only once. The 14:00 run has no
  // log, so it counts zero notices.
  const auto runs = o.desk->history();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].started, "2026-01-06 14:00:00");
  EXPECT_TRUE(runs[0].scheduled);
  EXPECT_EQ(runs[0].problems, "Banco Dos: contraseña incorrecta");
  EXPECT_EQ(runs[0].notices, 0);
  EXPECT_EQ(runs[1].mode, "nuevos");
  EXPECT_EQ(runs[1].notices, 1);
  EXPECT_EQ(runs[1].letters, 1);
  EXPECT_THAT(runs[1].accounts, ::testing::ElementsAre("Banco Uno"));

  // A default filter lists pending letters only: the two of the first run and the new one.
  LetterFilter pending;
  const LetterPage page = o.desk->letters(pending);
  ASSERT_EQ(page.total, 3);
  EXPECT_EQ(page.letters[0].pdf, o.bank.folder / u8(letterC));  // newest first
  EXPECT_EQ(page.letters[0].arrived, "2026-01-06 08:00");
  ASSERT_EQ(page.letters[0].persons.size(), 1u);
  EXPECT_EQ(page.letters[0].persons[0].name, "PEDRO NÚÑEZ");
}

TEST(DeskFilter, ListsByAccountDateStateAndMatches) {
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  // One attended letter against one pending makes the two states tell apart in the totals: 2 for
  // all, 1 for each state.
  ASSERT_FALSE(o.desk->attend(o.byPath(o.bank.letterB()).id, true, ""));
  struct Case {
    LetterFilter f;
    int64_t total;
  };
  // An empty text sets no limit, so each case below narrows only by the fields it fills in.
  auto f = [](Pending s, std::string acc, std::string from, std::string to, bool matches) {
    LetterFilter x;
    x.state = s;
    x.account = std::move(acc);
    x.from = std::move(from);
    x.to = std::move(to);
    x.withMatches = matches;
    return x;
  };
  // Both dates are inclusive: from and to on 2026-01-05 give both letters, while starting a day
  // later or ending a day earlier gives none.
  const Case cases[] = {
      {f(Pending::all, "", "", "", false), 2},
      {f(Pending::pending, "", "", "", false), 1},
      {f(Pending::attended, "", "", "", false), 1},
      {f(Pending::all, "Banco Dos", "", "", false), 0},
      {f(Pending::all, "Banco Uno", "2026-01-05", "2026-01-05", false), 2},
      {f(Pending::all, "", "2026-01-06", "", false), 0},
      {f(Pending::all, "", "", "2026-01-04", false), 0},
      {f(Pending::all, "", "", "", true), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(o.desk->letters(c.f).total, c.total)
        << c.f.account << " " << c.f.from << " " << c.f.to << " " << static_cast<int>(c.f.state);
  }
}

TEST(DeskDecisions, SurviveARestartAndLaterScreenings) {
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  const LetterView a = o.byPath(o.bank.letterA());
  // The spaces around the note are dropped before it is kept; the check after the restart expects
  // it without them.
  ASSERT_FALSE(o.desk->attend(a.id, true, "  bloqueadas las dos cuentas "));
  ASSERT_FALSE(a.persons.empty());
  ASSERT_FALSE(a.persons[0].matches.empty());
  // The id is used only for the decision that follows. Later checks find the match again through
  // its letter and person, so they do not depend on a new screening keeping the id.
  const int64_t match = a.persons[0].matches[0].id;
  ASSERT_FALSE(o.desk->decideMatch(match, false, "homónimo verificado"));
  o.desk.reset();
  o.open();
  EXPECT_FALSE(o.desk->needsFirstIndex());
  // Asking for attended letters makes the lookup itself prove that the state survived, besides the
  // flag checked next.
  LetterView again = o.byPath(o.bank.letterA(), Pending::attended);
  EXPECT_TRUE(again.attended);
  EXPECT_EQ(again.attendedBy, "oficial");
  EXPECT_EQ(again.note, "bloqueadas las dos cuentas");
  ASSERT_FALSE(again.persons[0].matches.empty());
  EXPECT_EQ(again.persons[0].matches[0].decision, "descartada");
  EXPECT_EQ(again.persons[0].matches[0].note, "homónimo verificado");
  EXPECT_FALSE(again.persons[0].matches[0].isNew);

  // The same customer and person screened again: still dismissed, not new.
  writeMatches(o.bank.folder, "2026-01-06 0900",
               {{"C-77", "Jose Munoz Pena", "MUPJ800101AB1", "", ""}});
  // The matches file is stamped 0900 and the run 0859, as screening comes after the download; the
  // desk has to take the later file as part of this run. The times are left empty because only the
  // account, folder and stamp matter here.
  ASSERT_FALSE(o.desk->recordRun(
      {{}, {}, "", false, "", "", {{"Banco Uno", o.bank.folder, "2026-01-06 0859"}}}));
  again = o.byPath(o.bank.letterA(), Pending::attended);
  ASSERT_FALSE(again.persons[0].matches.empty());
  EXPECT_EQ(again.persons[0].matches[0].decision, "descartada");
  EXPECT_FALSE(again.persons[0].matches[0].isNew);

  // The customer's identifiers changed: a match to look at again.
  writeMatches(o.bank.folder, "2026-01-07 0900",
               {{"C-77", "Jose Munoz Pena", "MUPJ800101AB1", "MUPJ800101HDFXXX01", ""}});
  ASSERT_FALSE(o.desk->recordRun(
      {{}, {}, "", false, "", "", {{"Banco Uno", o.bank.folder, "2026-01-07 0859"}}}));
  again = o.byPath(o.bank.letterA(), Pending::attended);
  ASSERT_FALSE(again.persons[0].matches.empty());
  // C-77 had only an RFC when the match was dismissed and now has a CURP too. The dismissal does
  // not carry over to the changed customer: the decision is empty and the match counts as new.
  EXPECT_EQ(again.persons[0].matches[0].decision, "");
  EXPECT_TRUE(again.persons[0].matches[0].isNew);

  // Attending can be undone; the lookup on the next line succeeds only if the letter is listed as
  // pending again.
  ASSERT_FALSE(o.desk->attend(a.id, false, ""));
  EXPECT_FALSE(o.byPath(o.bank.letterA(), Pending::pending).attended);
}

TEST(DeskSearch, FindsNamesAndKeysWithoutRegardToAccentsOrCase) {
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Beginnings of words are enough, and order and punctuation do not matter: "lopez, ana" finds
  // ANA LÓPEZ. All the words must belong to one person, so "munoz lopez" finds nobody although
  // each word alone has a hit.
  const Case cases[] = {
      {"muñoz", {"JOSÉ MUÑOZ PEÑA"}},
      {"MUNOZ", {"JOSÉ MUÑOZ PEÑA"}},
      {"José Mu", {"JOSÉ MUÑOZ PEÑA"}},
      {"pena", {"JOSÉ MUÑOZ PEÑA"}},
      {"mupj80", {"JOSÉ MUÑOZ PEÑA"}},
      {"MUPJ800101HDF", {"JOSÉ MUÑOZ PEÑA"}},
      {"álamo", {"GRUPO ÁLAMO SA DE CV"}},
      {"lopez, ana", {"ANA LÓPEZ"}},
      {"an", {"ANA LÓPEZ"}},
      {"ped", {}},
      {"munoz lopez", {}},
  };
  for (const auto& c : cases) {
    auto [hits, err] = o.desk->search(c.query);
    ASSERT_FALSE(err) << c.query;
    std::vector<std::string> names;
    // Names are collected once per hit, so a person returned twice would fail the comparison:
    // "mupj80" begins both the RFC and the CURP of JOSÉ MUÑOZ PEÑA and must still give a single
    // hit.
    for (const auto& h : hits) names.push_back(h.person.name);
    EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(c.names)) << c.query;
  }
  auto [hits, err] = o.desk->search("MUÑOZ");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].letter.number, "110/G/00001/2026");
  EXPECT_EQ(hits[0].letter.task, kBlock);
}

// What the page may send that must change nothing: each refusal is the officer's Spanish
// sentence, and the journal of decisions stays as it was.
TEST(DeskRefusals, RefuseBadRequestsAndChangeNothing) {
  // Today is the 6th for the desk, which makes 2026-01-07 a future day in the «proof future» case.
  FakeClock fake(at(6, 12, 0));
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  const int64_t a = o.byPath(o.bank.letterA()).id;
  // One valid decision comes first, so the journal has content and the letter has a state and a
  // note that a wrongly accepted request would alter.
  ASSERT_FALSE(o.desk->attend(a, true, "primera"));
  const std::string journal = testing::slurp(o.data / "orvelo-decisiones.log");
  // Each filter breaks a single rule: a day February does not have, a start after the end, a
  // negative page, and a size above the limit of 100.
  LetterFilter badDay, reversed, badPage, badSize;
  badDay.from = "2026-02-30";
  reversed.from = "2026-01-06";
  reversed.to = "2026-01-05";
  badPage.page = -1;
  badSize.pageSize = 1000;
  // The requests run while this array is being built, in the order written, and only their errors
  // are kept; the loop below does nothing but compare. The lengths are one over the limit, 1001
  // for a note and 101 for a search, and " a " has a single letter once its spaces are dropped.
  const struct {
    std::string what;
    base::Error err;
    std::string text;
  } cases[] = {
      {"unknown letter", o.desk->attend(a + 1000, true, ""), "No existe el oficio indicado."},
      {"long note", o.desk->attend(a, false, std::string(1001, 'x')),
       "La nota es demasiado larga (máximo 1000 caracteres)."},
      {"bad bytes", o.desk->attend(a, false, "\xff\xfe"), "La nota no es texto válido."},
      {"unknown match", o.desk->decideMatch(-4, true, ""), "No existe la coincidencia indicada."},
      {"impossible day", checkFilter(badDay),
       "La fecha «2026-02-30» no es una fecha válida (AAAA-MM-DD)."},
      {"reversed", checkFilter(reversed), "La fecha inicial es posterior a la final."},
      {"page", checkFilter(badPage), "La página pedida no existe."},
      {"size", checkFilter(badSize), "El tamaño de página debe estar entre 1 y 100."},
      {"short search", o.desk->search(" a ").err,
       "Escribe al menos dos letras o cifras para buscar."},
      {"long search", o.desk->search(std::string(101, 'a')).err,
       "La búsqueda admite hasta 100 caracteres."},
      {"proof day", o.desk->proof("Banco Uno", "2026-13-01").err,
       "La fecha «2026-13-01» no es una fecha válida (AAAA-MM-DD)."},
      {"proof future", o.desk->proof("Banco Uno", "2026-01-07").err,
       "La fecha es posterior a hoy."},
      {"proof account", o.desk->proof("Banco Nueve", "2026-01-05").err,
       "No hay registros de la cuenta indicada."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(base::errorIs(c.err, errRefused)) << c.what;
    EXPECT_EQ(c.err.message(), c.text) << c.what;
  }
  // Byte for byte the same journal: not even a refused request may leave a line in it.
  EXPECT_EQ(testing::slurp(o.data / "orvelo-decisiones.log"), journal);
  EXPECT_TRUE(o.byPath(o.bank.letterA()).attended);
  EXPECT_EQ(o.byPath(o.bank.letterA()).note, "primera");
  EXPECT_FALSE(fs::exists(o.bank.folder / u8("Constancia de revisión 2026-01-07.csv")));
}

// How a database can be found at start: each one is set aside, and the desk comes back from
// the files and the journal with the officer's decisions.
TEST(DeskRecovery, SetsADamagedDatabaseAsideAndRebuildsIt) {
  // Three kinds of damage: a file that is no database, one with ruined content, and an intact one
  // whose version is higher than this program knows.
  const struct {
    std::string what;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"not a database", [](const fs::path& f) { testing::spit(f, std::string(8192, 'x')); }},
      {"pages overwritten",
       [](const fs::path& f) {
         std::string data = testing::slurp(f);
         // Makes sure there is something beyond the first pages to overwrite; in a shorter file
         // the loop would change little or nothing.
         ASSERT_GT(data.size(), 8192u);
         // Starting past byte 4096 leaves the SQLite header alone, so the file still looks like a
         // database and the damage lies in the content behind it.
         for (size_t i = 4096 + 100; i < data.size(); i += 7) data[i] = '\x5a';
         testing::spit(f, data);
       }},
      {"from a newer program",
       [](const fs::path& f) {
         Db db;
         ASSERT_FALSE(db.open(f, false));
         ASSERT_FALSE(db.exec("PRAGMA user_version = 99"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o;
    o.bank.firstRun();
    o.openIndexed();
    ASSERT_FALSE(o.desk->attend(o.byPath(o.bank.letterA()).id, true, "revisado"));
    o.desk.reset();
    {
      // Everything in the main file, as after a clean close.
      Db db;
      ASSERT_FALSE(db.open(o.data / "orvelo.db", false));
      // Moves what is still in the write-ahead log into the main file and empties the log.
      // Otherwise recent changes could sit outside the file about to be damaged. The inner block
      // closes this connection before the damage is done.
      ASSERT_FALSE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    c.damage(o.data / "orvelo.db");
    o.open();
    const DeskState s = o.desk->state();
    EXPECT_THAT(s.notice, HasSubstr("se apartó como «orvelo.db.dañada-"));
    // The name goes on after «dañada-» with a part the test does not fix, so the folder is
    // searched by prefix.
    bool kept = false;
    for (const auto& e : fs::directory_iterator(o.data))
      kept |= base::pathText(e.path().filename()).starts_with("orvelo.db.dañada-");
    EXPECT_TRUE(kept);
    // The rebuilt database starts empty and asks for a first index; once the letters are back from
    // the files, the decisions of the journal show on them again.
    ASSERT_TRUE(o.desk->needsFirstIndex());
    ASSERT_FALSE(o.desk->indexDestination(o.bank.dest));
    const LetterView a = o.byPath(o.bank.letterA());
    EXPECT_TRUE(a.attended);
    EXPECT_EQ(a.note, "revisado");
    // The default filter counts pending letters: only letter B, since letter A is attended again.
    EXPECT_EQ(o.desk->letters({}).total, 1);
    EXPECT_THAT(o.desk->state().notice, Not(HasSubstr("No se pudieron recuperar")));
  }
}

TEST(DeskRecovery, NamesTheDecisionsItCouldNotRecover) {
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  ASSERT_FALSE(o.desk->attend(o.byPath(o.bank.letterA()).id, true, "uno"));
  ASSERT_FALSE(o.desk->attend(o.byPath(o.bank.letterB()).id, true, "dos"));
  o.desk.reset();
  const fs::path journal = o.data / "orvelo-decisiones.log";
  std::string text = testing::slurp(journal);
  // Six characters replace six, so the length of the line stays the same, but a control character
  // gets in and the closing quote is lost. find() stops at the first match, which is the decision
  // on letter A.
  text.replace(text.find("\"kind\""), 6, "\"ki\x01nd");   // the first line no longer reads
  testing::spit(journal, text + "{\"uid\":\"cut short");  // a write that never ended
  // With the database gone too, the journal is the only source left for both decisions.
  testing::spit(o.data / "orvelo.db", "dañada");
  o.open();
  ASSERT_FALSE(o.desk->indexDestination(o.bank.dest));
  const std::string notice = o.desk->state().notice;
  EXPECT_THAT(notice, HasSubstr("No se pudieron recuperar 1 decisión(es) del registro: línea 1"));
  EXPECT_FALSE(o.byPath(o.bank.letterA()).attended);
  EXPECT_TRUE(o.byPath(o.bank.letterB()).attended);
  // Said again after a restart, until the officer has read it in the page.
  o.desk.reset();
  o.open();
  EXPECT_EQ(o.desk->state().notice, notice);
  // Dismissing has to be stored as well, or the notice would return with the next start.
  ASSERT_FALSE(o.desk->dismissNotice());
  o.desk.reset();
  o.open();
  EXPECT_EQ(o.desk->state().notice, "");
}

// Builds one expected line of the proof: every field in quotes, commas between them, CRLF at the
// end. Quotes inside a field are not doubled, so the fields passed must not contain any.
std::string q(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? ",\"" : "\"") + fields[i] + "\"";
  return line + "\r\n";
}

TEST(DeskProof, WritesTheDayOfAnAccountByteForByte) {
  // Both decisions below are taken at this fixed minute, so the proof's hours can be known in
  // advance.
  FakeClock fake(at(5, 10, 30));
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  ASSERT_FALSE(o.desk->attend(o.byPath(o.bank.letterB()).id, true, "desbloqueada"));
  const LetterView a = o.byPath(o.bank.letterA());
  ASSERT_FALSE(o.desk->decideMatch(a.persons[0].matches[0].id, true, "es cliente"));
  // The proof gives the hour in local time with two digits, so it is computed here and not written
  // out. The minutes stay at 30, which assumes an offset from UTC in whole hours.
  const std::string hh = base::localTime(fake.now()).hour < 10
                             ? "0" + std::to_string(base::localTime(fake.now()).hour)
                             : std::to_string(base::localTime(fake.now()).hour);
  const std::string when = hh + ":30";
  auto [proof, err] = o.desk->proof("Banco Uno", "2026-01-05");
  ASSERT_FALSE(err) << err.message();
  const std::string head = q({"Cuenta", "Día", "Sección", "Hora", "Aviso", "No. de oficio",
                              "Documento", "Qué ordena", "Estado", "Quién", "Nota"});
  const std::string day = "2026-01-05";
  // The sections come in a fixed order: runs, letters received, decisions in the order taken, and
  // what is still pending. Letter B was attended and is not pending; letter A is, because
  // confirming a match does not attend its letter. A pending row shows the full arrival date, the
  // others only the hour.
  const std::string expected =
      "\xEF\xBB\xBF" + head +
      q({"Banco Uno", day, "Ejecución", "09:10", "", "", "", "",
         "Leída de «Bitacora 2026-01-05 "
         "0910.csv»",
         "", ""}) +
      q({"Banco Uno", day, "Recibido", "09:10", "PERSONAS BLOQUEADAS", "110/G/00001/2026",
         "Oficio 1", "Bloquear", "Descargado", "", ""}) +
      q({"Banco Uno", day, "Recibido", "09:10", "PERSONAS BLOQUEADAS", "110/G/00002/2026",
         "Oficio 2", "Desbloquear / reanudar servicios", "Descargado", "", ""}) +
      q({"Banco Uno", day, "Atendido", when, "PERSONAS BLOQUEADAS", "110/G/00002/2026", "Oficio 2",
         "Desbloquear / reanudar servicios", "", "oficial", "desbloqueada"}) +
      q({"Banco Uno", day, "Coincidencia confirmada", when, "PERSONAS BLOQUEADAS",
         "110/G/00001/2026", "Oficio 1", "Bloquear",
         "Cliente C-77 (Jose Munoz Pena) y «JOSÉ MUÑOZ PEÑA»", "oficial", "es cliente"}) +
      q({"Banco Uno", day, "Pendiente", "2026-01-05 09:10", "PERSONAS BLOQUEADAS",
         "110/G/00001/2026", "Oficio 1", "Bloquear", "Pendiente", "", ""});
  EXPECT_EQ(testing::slurp(o.bank.folder / u8("Constancia de revisión 2026-01-05.csv")), expected);
  EXPECT_EQ(proof.file, o.bank.folder / u8("Constancia de revisión 2026-01-05.csv"));
}

TEST(DeskProof, SaysSoForADayWithoutNotices) {
  // The clock stands on the 8th, so the 7th is a past day and its proof can be asked for.
  FakeClock fake(at(8, 18, 0));
  Opened o;
  o.bank.firstRun();
  o.openIndexed();
  // A scheduled run that downloaded nothing: no log is written for it, so its row in the proof can
  // come only from this record.
  ASSERT_FALSE(o.desk->recordRun({at(7, 7, 0),
                                  at(7, 7, 1),
                                  "nuevos",
                                  true,
                                  "Listo: 0 documento(s) descargado(s).",
                                  "",
                                  {{"Banco Uno", o.bank.folder, "2026-01-07 0700"}}}));
  auto [proof, err] = o.desk->proof("Banco Uno", "2026-01-07");
  ASSERT_FALSE(err) << err.message();
  const std::string day = "2026-01-07";
  const std::string hh = [&] {
    const int h = base::localTime(at(7, 7, 0)).hour;
    return (h < 10 ? "0" : "") + std::to_string(h) + ":00";
  }();
  // A day without notices still gets a «Recibido» row saying so, instead of an empty section. Both
  // letters of the 5th are listed as pending because neither was attended.
  const std::string expected =
      "\xEF\xBB\xBF" +
      q({"Cuenta", "Día", "Sección", "Hora", "Aviso", "No. de oficio", "Documento", "Qué ordena",
         "Estado", "Quién", "Nota"}) +
      q({"Banco Uno", day, "Ejecución programada", hh, "", "", "", "",
         "Listo: 0 documento(s) descargado(s).", "", ""}) +
      q({"Banco Uno", day, "Recibido", "", "", "", "", "", "Sin avisos nuevos", "", ""}) +
      q({"Banco Uno", day, "Pendiente", "2026-01-05 09:10", "PERSONAS BLOQUEADAS",
         "110/G/00001/2026", "Oficio 1", "Bloquear", "Pendiente", "", ""}) +
      q({"Banco Uno", day, "Pendiente", "2026-01-05 09:10", "PERSONAS BLOQUEADAS",
         "110/G/00002/2026", "Oficio 2", "Desbloquear / reanudar servicios", "Pendiente", "", ""});
  EXPECT_EQ(testing::slurp(proof.file), expected);
}

}  // namespace
}  // namespace orvelo::desk
