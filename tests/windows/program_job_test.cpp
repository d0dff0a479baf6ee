// Orvelo.exe started from outside, as a user would start it, driven only through its page's
// API: it takes two accounts and a destination folder, runs a download job against the fake
// portal, and leaves on disk what an officer opens afterwards.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/clock.hpp"
#include "base/path_text.hpp"
#include "tests/archive/builders.hpp"
#include "tests/support/fake_portal.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/windows/program.hpp"

using orvelo::testing::dataPath;

namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using nlohmann::json;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::testing::EnvGuard;
using orvelo::testing::FakeDocument;
using orvelo::testing::FakeNotice;
using orvelo::testing::FakePortal;
using orvelo::testing::FakePortalConfig;
using orvelo::testing::Program;
using orvelo::testing::samplePDF;
using orvelo::testing::slurp;
using orvelo::testing::TempDir;

// The local calendar day, without a time. Each test takes it once at its start and derives every
// notice date and expected name from that one value by whole-day offsets, so inputs and
// expectations can't disagree on the day.
chr::sys_days today() {
  orvelo::base::LocalTime t = orvelo::base::localTime(orvelo::base::now());
  return chr::sys_days{chr::year{t.year} / t.month / t.day};
}

// Zero-padded year-month-day, such as 2026-03-05: ten characters and the terminator, within the 16
// of the buffer. Folder names, log names and stored dates are all expected in this form.
std::string iso(chr::sys_days d) {
  chr::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// As the portal writes dates: day/month/year.
std::string dmy(chr::sys_days d) {
  // Slices the fixed-width ISO text, so 2026-03-05 gives "05", "03" and "2026", joined as
  // 05/03/2026. It relies on iso() padding the month and day to two digits.
  std::string i = iso(d);
  return i.substr(8, 2) + "/" + i.substr(5, 2) + "/" + i.substr(0, 4);
}

FakeDocument document(std::string name, std::string bytes, std::string type = "application/pdf") {
  FakeDocument d;
  d.name = std::move(name);
  d.bytes = std::move(bytes);
  d.contentType = std::move(type);
  return d;
}

// Takes the date as a day and stores it the portal's way. The tests look for the same day in ISO
// form on disk, so they also cover the program's conversion between the two.
FakeNotice notice(std::string id, std::string title, chr::sys_days date,
                  std::vector<FakeDocument> documents) {
  FakeNotice n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.date = dmy(date);
  n.documents = std::move(documents);
  return n;
}

// The text DPAPI gives back for a stored password, read without the program's own code.
std::optional<std::string> unprotected(const std::string& base64) {
  // Decoded bytes are never more than the base64 characters, so this size is always enough; `n`
  // receives the real length, and only that many bytes go on to DPAPI.
  std::string bytes(base64.size(), '\0');
  size_t n = 0;
  // With no end pointer given, libsodium fails unless the whole text was consumed, so trailing
  // characters that aren't base64 give nullopt rather than a partly decoded password.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                        base64.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  DATA_BLOB in{static_cast<DWORD>(n), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB out{};
  // DPAPI opens the blob under the account that protected it, which works here because the program
  // runs as a child of this test, under the same user. Forbidding UI makes a call that would need
  // a prompt fail instead of hanging an unattended run.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::nullopt;
  }
  // The output is counted, not null-terminated, hence the explicit length. It must be copied
  // before LocalFree, since DPAPI allocates that buffer and leaves its release to the caller.
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return plain;
}

// A JSON answer of the API, or a discarded value with what came back said in `seen`.
json apiJson(const httplib::Result& res, std::string& seen) {
  // Filled in before any check, so a failed assertion can print the status and body even when the
  // value returned is discarded.
  seen = res ? std::to_string(res->status) + " " + res->body : std::string("no answer");
  if (!res || res->status != 200) return json(json::value_t::discarded);
  // Parsing with exceptions off turns malformed JSON into a discarded value as well. Callers
  // therefore see no answer, a status other than 200 and a bad body alike, and need `seen` to tell
  // them apart.
  return json::parse(res->body, nullptr, false);
}

// Gives each test a private user profile and its own copy of the program, then talks to it over
// HTTP. findInstance() must succeed before the first call(), because it sets the port and headers
// every request uses. The running Program is a local of each test, so it is stopped before the
// fixture's temporary folder goes away.
class ProgramJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Documents folder has to exist before the start: the program's default destination is
    // expected inside it.
    fs::create_directories(profile_ / "Documents");
    fs::create_directories(appData_);
    fs::create_directories(exe_.parent_path());
    // Running a copy puts the executable under a path with a space and an accent, which its start
    // must survive. copy_file throws if the target already exists, so it counts on a fresh
    // temporary folder.
    fs::copy_file(ORVELO_EXE, exe_);
  }

  // The port the instance serves on, as it records it for its user once it holds one (the
  // shared one, or its own when another user's instance holds that), and the headers its
  // API wants there; false when nothing was recorded within about 30 s.
  bool findInstance() {
    const fs::path data = appData_ / "Tandril";
    // 300 tries 100 ms apart, about 30 s. The loop also ends when the time is up, so what was read
    // is checked below rather than the loop's outcome.
    for (int i = 0; i < 300 && !fs::exists(data / "local.port"); ++i) {
      orvelo::base::sleepFor(chr::milliseconds(100));
    }
    // atoi gives 0 for empty or non-numeric text, which the next line treats as no instance.
    port_ = std::atoi(slurp(data / "local.port").c_str());
    if (port_ <= 0) return false;
    // The key is derived from the port together with the secret, so it has to be computed after
    // `port_` is known; one made for the shared port would not match an instance serving on
    // another.
    headers_ = {{"X-App", "orvl"},
                {"X-App-Key", orvelo::app::apiKey({port_, slurp(data / "local.key")})}};
    return true;
  }

  // A request of the page, with the user's key; the JSON it answers, discarded otherwise.
  json call(const std::string& path, const json& body = nullptr) {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2, 0);
    // A null body means GET, anything else POST. An action without parameters, such as /api/quit,
    // must therefore pass json::object(), which is empty but not null and goes out as "{}".
    auto res = body.is_null() ? c.Get(path, headers_)
                              : c.Post(path, headers_, body.dump(), "application/json");
    return apiJson(res, seen_);
  }

  // The job status once the run has ended. The wait is bounded: a run that does not end
  // within about two minutes, or a program that dies, fails the test with the last answer.
  json statusAfterRun(Program& program) {
    // 600 polls 200 ms apart give the two minutes, plus whatever time the requests themselves
    // take.
    for (int i = 0; i < 600; ++i) {
      json s = call("/api/status");
      // A status without "running" counts as still running because the default is true, so an
      // incomplete answer can't be mistaken for a finished run.
      if (!s.is_discarded() && s.value("running", true) == false) return s;
      // Zero seconds means a single check without sleeping. A failed request alone is retried;
      // only the end of the process cuts the polling short.
      if (auto code = program.exitWithin(0)) {
        ADD_FAILURE() << "Orvelo.exe ended with " << *code
                      << " during the run; last status: " << seen_;
        return json(json::value_t::discarded);
      }
      orvelo::base::sleepFor(chr::milliseconds(200));
    }
    ADD_FAILURE() << "the run did not end; last status: " << seen_;
    return json(json::value_t::discarded);
  }

  std::vector<fs::path> logsIn(const fs::path& folder) const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code passed, a folder that doesn't exist yields an empty list instead of an
    // exception; the check on the refused account needs this, as its folder need not be there.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (pathText(e.path().filename()).starts_with("Bitacora ")) out.push_back(e.path());
    }
    return out;
  }

  // Members are initialised in the order they are declared: the paths below are built from `tmp_`,
  // and `appData_` and `dest_` from `profile_`, so moving one above its source would read an
  // object not yet constructed.
  TempDir tmp_;
  // The user's own folders, with an accented name as many users' profiles have.
  const fs::path profile_ = tmp_.path() / pathFromText("Usuarios") / pathFromText("José Ñúñez");
  const fs::path appData_ = profile_ / "AppData" / "Roaming";
  const fs::path exe_ = tmp_.path() / pathFromText("Programas de Peña") / "Orvelo.exe";
  const fs::path dest_ = profile_ / pathFromText("Avisos de la CNBV año 2026");
  int port_ = 0;
  httplib::Headers headers_;
  std::string seen_;
};

TEST_F(ProgramJob, TakesAccountsRunsAJobAndRerunsFetchNothing) {
  const chr::sys_days day = today();
  const std::string circular = samplePDF(3000), anexo = samplePDF(1500), oficio = samplePDF(2500),
                    pena = samplePDF(700), acuse = samplePDF(900);
  const std::string zip = orvelo::archive::testing::zipOf(
      {{.name = "Oficio Peña.pdf", .data = pena, .utf8Flag = true},
       {.name = "Acuse año 2026.pdf", .data = acuse, .utf8Flag = true}});
  // The colon can't appear in a Windows file name, so this title tests the cleaning of folder
  // names, while the comma in the next one forces quotes in the CSV log.
  const std::string kLetters = "Lista de Personas Bloqueadas: adición";
  const std::string kCircular = "Circular, a todas las entidades";
  FakePortalConfig cfg;
  // The identifier's leading zeros are deliberate: it is expected back as 1234. The second
  // account's password here differs from the one typed in later, so its login is refused during
  // the run.
  cfg.accounts = {{"nandu", "Ñandú clave 2026", "0001234", "Casa de Cambio Ñandú, S.A. de C.V."},
                  {"beto", "la correcta", "", ""}};
  // Newest notice first, both within the seven days a new account looks back. The name "Anexo 1/2:
  // resumen" holds two characters Windows forbids and must become "Anexo 1 2 resumen.pdf" on disk.
  cfg.notices = {notice("0101", kLetters, day - chr::days(1),
                        {document("Oficio Núñez", oficio),
                         document("Anexos señor José", zip, "application/zip")}),
                 notice("0102", kCircular, day - chr::days(2),
                        {document("Circular", circular), document("Anexo 1/2: resumen", anexo)})};
  FakePortal portal(cfg);

  // The child copies this process's environment when it is created, so all the guards must be set
  // before `program`. Locals are destroyed in reverse, so the program is stopped before the
  // environment is restored and before the portal it talks to is gone.
  EnvGuard appData("APPDATA", pathText(appData_));
  EnvGuard userProfile("USERPROFILE", pathText(profile_));
  EnvGuard base("CNBV_BASE", portal.base());
  EnvGuard noBrowser("CNBV_NOBROWSER", "1");
  EnvGuard noUpdates("CNBV_UPDATE_URL", "http://127.0.0.1:9/manifest.json");
  Program program(exe_, tmp_.path());
  ASSERT_TRUE(program.started());
  // The lambda runs only if the assertion fails, as gtest evaluates the streamed message only
  // then. It tells a program that died from one that never recorded its port.
  ASSERT_TRUE(findInstance()) << [&] {
    auto code = program.exitWithin(0);
    return code ? "Orvelo.exe ended with " + std::to_string(*code)
                : std::string("Orvelo.exe runs but recorded no port");
  }();
  json version = call("/api/version");
  // The whole object is compared, so an added field fails as well. The number has to follow the
  // program's version here and in the state check below.
  ASSERT_EQ(version, json({{"version", "16"}})) << "on port " << port_ << ": " << seen_;

  // Asked for without the key headers, unlike every call(): the page has to load in a browser that
  // has not yet sent any.
  auto page = httplib::Client("127.0.0.1", port_).Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("Descargar avisos nuevos"), std::string::npos);

  json state = call("/api/state");
  ASSERT_FALSE(state.is_discarded()) << seen_;
  // Before the first account the list is null, not an empty array.
  EXPECT_TRUE(state["accounts"].is_null()) << seen_;
  EXPECT_EQ(state["folder"], pathText(profile_ / "Documents" / "Avisos CNBV"));
  EXPECT_EQ(state["version"], "16");

  const json ok = {{"ok", true}};
  // The spaces around the user name must be trimmed, which the state read below confirms.
  EXPECT_EQ(call("/api/account",
                 {{"Name", "Cambios Ñandú"}, {"User", " nandu "}, {"Pass", "Ñandú clave 2026"}}),
            ok)
      << seen_;
  // A wrong password is accepted here, since saving an account doesn't log in; the refusal appears
  // only when the job runs.
  EXPECT_EQ(
      call("/api/account", {{"Name", "Beto Peña"}, {"User", "beto"}, {"Pass", "Equivocada#77"}}),
      ok)
      << seen_;
  EXPECT_EQ(call("/api/folder", {{"Folder", "  " + pathText(dest_) + " "}}), ok) << seen_;

  state = call("/api/state");
  ASSERT_FALSE(state.is_discarded()) << seen_;
  ASSERT_EQ(state["accounts"].size(), 2u) << seen_;
  EXPECT_EQ(state["folder"], pathText(dest_));
  // The ids are chosen by the program, so they are read back for the run request. Accounts are
  // listed in the order they were added.
  const std::string nanduID = state["accounts"][0]["ID"], betoID = state["accounts"][1]["ID"];
  EXPECT_EQ(state["accounts"][0]["User"], "nandu");
  EXPECT_EQ(state["accounts"][0]["NextSince"], iso(day - chr::days(7)));
  // Counts both spellings of the field, so the password can't come back to the page under either.
  EXPECT_EQ(state["accounts"][0].count("Pass") + state["accounts"][0].count("pass"), 0u);

  const json run = {
      {"IDs", {nanduID, betoID}}, {"Mode", "nuevos"}, {"Since", ""}, {"Extract", false}};
  // The "ok" only says the run was accepted. The work goes on afterwards, which is why the result
  // is read by polling.
  ASSERT_EQ(call("/api/run", run), ok) << seen_;
  json status = statusAfterRun(program);
  ASSERT_FALSE(status.is_discarded());

  const std::string refused =
      "no se pudo iniciar sesión: revisa usuario y contraseña. Se guardó un diagnóstico en la "
      "carpeta «_diagnostico»";
  // The four are two documents from each notice, with the ZIP counted as one; the two letters
  // unpacked from it are not added.
  EXPECT_EQ(status["result"], "Listo: 4 documento(s) descargado(s).") << seen_;
  EXPECT_EQ(status["error"], "Beto Peña: " + refused);
  EXPECT_EQ(status["down"], "");
  EXPECT_EQ(status["phase"], "");
  EXPECT_EQ(status["done"], 4);
  EXPECT_EQ(status["total"], 4);
  // Over two accounts each document's line names its account.
  const std::vector<std::string> wantLog = {
      "✖ Beto Peña: " + refused,
      "📦 Cambios Ñandú: Anexos señor José era un archivo ZIP: se extrajeron 2 oficio(s)",
      "✔ Cambios Ñandú: Anexos señor José",
      "✔ Cambios Ñandú: Oficio Núñez",
      "✔ Cambios Ñandú: Anexo 1/2: resumen",
      "✔ Cambios Ñandú: Circular",
      "✔ Cambios Ñandú: sesión iniciada (Casa de Cambio Ñandú, S.A. de C.V., CASFIM 1234)",
  };
  // Newest line first, so it reads from the bottom up: login, then the older notice's documents
  // before the newer one's, though the portal lists them the other way round. The refused account
  // ran second and stands on top.
  EXPECT_EQ(status["log"], json(wantLog));

  // The documents, byte for byte, in the folders the officer finds them in.
  const fs::path account = dest_ / pathFromText("Cambios Ñandú");
  const fs::path older =
      account / pathFromText(iso(day - chr::days(2)) + " - " + kCircular + " (0102)");
  const fs::path newer = account / pathFromText(iso(day - chr::days(1)) +
                                                " - Lista de Personas Bloqueadas adición (0101)");
  // Holds the bytes by reference to the strings declared at the top of the test, which outlive the
  // loop.
  struct OnDisk {
    fs::path file;
    const std::string& bytes;
  };
  for (const OnDisk& d :
       {OnDisk{older / "Circular.pdf", circular}, OnDisk{older / "Anexo 1 2 resumen.pdf", anexo},
        OnDisk{newer / pathFromText("Oficio Núñez.pdf"), oficio},
        OnDisk{newer / pathFromText("Anexos señor José.zip"), zip},
        OnDisk{newer / pathFromText("Anexos señor José/Oficio Peña.pdf"), pena},
        OnDisk{newer / pathFromText("Anexos señor José/Acuse año 2026.pdf"), acuse}}) {
    EXPECT_TRUE(fs::is_regular_file(d.file)) << pathText(d.file);
    EXPECT_EQ(slurp(d.file), d.bytes) << pathText(d.file);
  }
  // The archive must be saved under its real extension only, with no copy posing as a PDF.
  EXPECT_FALSE(fs::exists(newer / pathFromText("Anexos señor José.pdf")));

  // The download log: UTF-8 with its byte-order mark, commas, line feeds, Windows paths.
  const std::vector<fs::path> logs = logsIn(account);
  ASSERT_EQ(logs.size(), 1u);
  const std::string logName = pathText(logs[0].filename());
  // The name has the form "Bitacora 2026-03-05 1407.csv": 9 + 10 + 1 characters put the four
  // digits at 20 to 23, and ".csv" brings the length to 28. The size is tested first so that the
  // iterators further on stay within the string.
  EXPECT_TRUE(logName.size() == 28 && logName.starts_with("Bitacora " + iso(day) + " ") &&
              logName.ends_with(".csv") &&
              std::all_of(logName.begin() + 20, logName.begin() + 24,
                          [](char c) { return c >= '0' && c <= '9'; }))
      << logName;
  // make_preferred changes its path in place, so it works on a copy. It turns the "/" typed inside
  // some expected names into the backslash the log uses.
  auto at = [](const fs::path& p) { return pathText(fs::path(p).make_preferred()); };
  const std::string o = iso(day - chr::days(2)), n = iso(day - chr::days(1));
  const std::string c = "\"" + kCircular + "\"";
  // The byte-order mark is a literal of its own because a hex escape takes in every hex digit
  // after it: joined to "Fecha", \xBF would swallow the "Fec". Only the older notice's title has a
  // comma, so its title and the paths containing it are quoted and the newer one's are not.
  const std::string wantCSV =
      "\xEF\xBB\xBF"
      "Fecha aviso,Aviso,ID aviso,Documento,Archivo,Estado,Nombre en el oficio\n" +
      o + "," + c + ",0102,Circular,\"" + at(older / "Circular.pdf") + "\",Descargado,\n" + o +
      "," + c + ",0102,Anexo 1/2: resumen,\"" + at(older / "Anexo 1 2 resumen.pdf") +
      "\",Descargado,\n" + n + "," + kLetters + ",0101,Oficio Núñez," +
      at(newer / pathFromText("Oficio Núñez.pdf")) + ",Descargado,\n" + n + "," + kLetters +
      ",0101,Anexos señor José," + at(newer / pathFromText("Anexos señor José.zip")) +
      ",Descargado,\n" + n + "," + kLetters + ",0101,Oficio Peña," +
      at(newer / pathFromText("Anexos señor José/Oficio Peña.pdf")) +
      ",Extraído de Anexos señor José.zip,\n" + n + "," + kLetters + ",0101,Acuse año 2026," +
      at(newer / pathFromText("Anexos señor José/Acuse año 2026.pdf")) +
      ",Extraído de Anexos señor José.zip,\n";
  const std::string csv = slurp(logs[0]);
  EXPECT_EQ(csv, wantCSV);

  // The refused account: nothing downloaded, no log, a login report without its password.
  const fs::path beto = dest_ / pathFromText("Beto Peña");
  EXPECT_TRUE(logsIn(beto).empty());
  const std::string report = slurp(beto / "_diagnostico" / "2-login-envio.txt");
  EXPECT_NE(report.find("beto"), std::string::npos) << report;
  // Searched for without its "#77", which a form encoding would write as "%2377"; the plain
  // letters would be found either way.
  EXPECT_EQ(report.find("Equivocada"), std::string::npos) << report;

  // The settings, where Windows keeps a user's roaming data, with the passwords protected.
  const std::string config = slurp(appData_ / "Tandril" / "config.json");
  // The accented word is left out of the search, so a password stored in clear would be found even
  // if the JSON escaped its accents.
  EXPECT_EQ(config.find("clave 2026"), std::string::npos);
  EXPECT_EQ(config.find("Equivocada"), std::string::npos);
  json stored = json::parse(config, nullptr, false);
  ASSERT_TRUE(stored.is_object()) << config;
  EXPECT_EQ(stored["folder"], pathText(dest_));
  EXPECT_EQ(stored["extract"], false);
  ASSERT_EQ(stored["accounts"].size(), 2u) << config;
  const json& nandu = stored["accounts"][0];
  const json& betoStored = stored["accounts"][1];
  EXPECT_EQ(nandu["id"], nanduID);
  EXPECT_EQ(nandu["name"], "Cambios Ñandú");
  // The order counts in this comparison: the ids are stored oldest notice first, as they were
  // processed.
  EXPECT_EQ(nandu["known"], json({"0102", "0101"}));
  EXPECT_EQ(nandu["lastRun"], iso(day));
  EXPECT_EQ(nandu["casfim"], "1234");
  EXPECT_EQ(nandu["razon"], "Casa de Cambio Ñandú, S.A. de C.V.");
  // value() supplies an empty text if the field is missing, which then fails the comparison;
  // operator[] on a const object requires the key to exist.
  EXPECT_EQ(unprotected(nandu.value("pass", "")), std::optional<std::string>("Ñandú clave 2026"));
  EXPECT_EQ(betoStored["id"], betoID);
  // A refused login must leave no trace of a run: no known notices, no last date and no
  // identifier.
  EXPECT_TRUE(betoStored["known"].is_null());
  EXPECT_EQ(betoStored["lastRun"], "");
  EXPECT_FALSE(betoStored.contains("casfim"));
  EXPECT_EQ(unprotected(betoStored.value("pass", "")), std::optional<std::string>("Equivocada#77"));

  // A second run finds every notice known: nothing is fetched, no log is written.
  const size_t fetched = portal.requestsTo("/getPldFtAvisoById").size();
  // One request for each document, the archive included. The later runs are held to this same
  // total.
  EXPECT_EQ(fetched, 4u);
  ASSERT_EQ(call("/api/run", run), ok) << seen_;
  status = statusAfterRun(program);
  ASSERT_FALSE(status.is_discarded());
  EXPECT_EQ(status["result"], "Listo: 0 documento(s) descargado(s).") << seen_;
  EXPECT_EQ(status["error"], "Beto Peña: " + refused);
  EXPECT_EQ(status["log"], json({"✖ Beto Peña: " + refused, "• Cambios Ñandú: no hay avisos nuevos",
                                 "✔ Cambios Ñandú: sesión iniciada (Casa de Cambio Ñandú, S.A. "
                                 "de C.V., CASFIM 1234)"}));
  EXPECT_EQ(portal.requestsTo("/getPldFtAvisoById").size(), fetched);
  // The two checks go together: a log written in a later minute would add a name to the list,
  // while one written in the same minute would keep the name and change the text.
  EXPECT_EQ(logsIn(account), logs);
  EXPECT_EQ(slurp(logs[0]), csv);
  state = call("/api/state");
  ASSERT_FALSE(state.is_discarded()) << seen_;
  EXPECT_EQ(state["accounts"][0]["LastRun"], iso(day));
  EXPECT_EQ(state["accounts"][0]["Known"], 2);
  EXPECT_EQ(state["accounts"][0]["Casfim"], "1234");
  EXPECT_EQ(state["accounts"][1]["LastRun"], "");

  // A full run over the same week finds every document on disk by its accented name, the
  // archive under its new extension too, fetches none and unpacks the archive again.
  const json again = {
      {"IDs", {nanduID}}, {"Mode", "todo"}, {"Since", iso(day - chr::days(7))}, {"Extract", false}};
  ASSERT_EQ(call("/api/run", again), ok) << seen_;
  status = statusAfterRun(program);
  ASSERT_FALSE(status.is_discarded());
  EXPECT_EQ(status["result"], "Listo: 0 documento(s) descargado(s), 4 ya existían.") << seen_;
  EXPECT_EQ(status["error"], "");
  EXPECT_EQ(portal.requestsTo("/getPldFtAvisoById").size(), fetched);
  std::string existed = wantCSV;
  // The 12 is the length of ",Descargado,". The search resumes at the replaced text, which no
  // longer matches, so the loop moves on and ends. Rows for unpacked letters keep their own state,
  // so just four change.
  for (size_t i = 0; (i = existed.find(",Descargado,", i)) != std::string::npos;) {
    existed.replace(i, 12, ",Ya existía,");
  }
  // Written in the same minute it replaces the first log; in the next, it stands beside it.
  std::vector<std::string> texts;
  for (const fs::path& l : logsIn(account)) texts.push_back(slurp(l));
  EXPECT_NE(std::find(texts.begin(), texts.end(), existed), texts.end())
      << (texts.empty() ? std::string("no log") : texts.back());

  EXPECT_EQ(call("/api/quit", json::object()), ok) << seen_;
  // Exit code 0 shows it left by itself; the Program destructor ends a process that is still
  // running with code 9.
  EXPECT_EQ(program.exitWithin(30), std::optional<DWORD>(0));
}

// The letters of a download read by the worker Orvelo.exe carries, real OCR on real scans,
// and their persons in the account's extract.
TEST_F(ProgramJob, ReadsTheLettersWithItsOwnWorker) {
  const chr::sys_days day = today();
  FakePortalConfig cfg;
  cfg.accounts = {{"nandu", "Ñandú clave 2026", "0001234", "Casa de Cambio Ñandú, S.A. de C.V."}};
  cfg.notices = {notice("0201", "Lista de Personas Bloqueadas: adición", day - chr::days(1),
                        {document("Oficio Núñez", slurp(dataPath("ocr/worker_oficio_02.pdf"))),
                         document("Oficio Peña", slurp(dataPath("ocr/worker_oficio_17.pdf")))})};
  FakePortal portal(cfg);
  // A local data folder inside the temporary profile starts with no worker copy, which is what
  // makes the count at the end meaningful.
  const fs::path local = profile_ / "AppData" / "Local";
  EnvGuard appData("APPDATA", pathText(appData_));
  EnvGuard localAppData("LOCALAPPDATA", pathText(local));
  EnvGuard userProfile("USERPROFILE", pathText(profile_));
  EnvGuard base("CNBV_BASE", portal.base());
  EnvGuard noBrowser("CNBV_NOBROWSER", "1");
  EnvGuard noUpdates("CNBV_UPDATE_URL", "http://127.0.0.1:9/manifest.json");
  Program program(exe_, tmp_.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(findInstance());
  const json ok = {{"ok", true}};
  ASSERT_EQ(call("/api/account",
                 {{"Name", "Cambios Ñandú"}, {"User", "nandu"}, {"Pass", "Ñandú clave 2026"}}),
            ok)
      << seen_;
  ASSERT_EQ(call("/api/folder", {{"Folder", pathText(dest_)}}), ok) << seen_;
  json state = call("/api/state");
  ASSERT_FALSE(state.is_discarded()) << seen_;
  const json run = {
      {"IDs", {state["accounts"][0]["ID"]}}, {"Mode", "nuevos"}, {"Since", ""}, {"Extract", true}};
  ASSERT_EQ(call("/api/run", run), ok) << seen_;
  // The two-minute limit here has to cover the OCR of both scans as well as the download.
  json status = statusAfterRun(program);
  ASSERT_FALSE(status.is_discarded());
  EXPECT_EQ(status["error"], "") << seen_;
  const json& log = status["log"];
  EXPECT_NE(std::find(log.begin(), log.end(), "✔ OCR con el lector de Orvelo (idioma spa)"),
            log.end())
      << log.dump();

  const fs::path account = dest_ / pathFromText("Cambios Ñandú");
  std::string extract;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(account, ec)) {
    const std::string name = pathText(e.path().filename());
    // The prefix requires a 2 right after the words, so files that merely begin alike are passed
    // over. If several matched, the last one listed would be kept.
    if (name.starts_with("Extracto de oficios 2")) extract = slurp(e.path());
  }
  ASSERT_FALSE(extract.empty()) << "no extract in " << pathText(account);
  for (const char* rfc : {"TAAJ660621TP7", "LEAM6203287W2", "SAHU960521RF6", "DIBV760501AE5",
                          "HEPE610127H82", "CTI060810LE4", "AESJ750102Q66", "RATP570310JWA"}) {
    // Each code is looked for on its own, so a failure names the one that was not read and prints
    // the whole extract beside it.
    EXPECT_NE(extract.find(rfc), std::string::npos) << rfc << " in\n" << extract;
  }
  // The worker the program started is the copy it keeps in the local data folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(local / "Orvelo" / "ocr"), {}), 1);

  EXPECT_EQ(call("/api/quit", json::object()), ok) << seen_;
  EXPECT_EQ(program.exitWithin(30), std::optional<DWORD>(0));
}

}  // namespace
