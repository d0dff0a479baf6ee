// The checks the local API makes before it stores or acts on what the page sends, and what
// it answers when something fails: customer files, folders, a sign-in test, the screening on
// demand, the file manager, and the system's errors in Spanish.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "app/routes.hpp"
#include "base/path_text.hpp"
#include "base/system_text.hpp"
#include "job/job.hpp"
#include "store/store.hpp"
#include "tests/app/api_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_portal.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::app {
namespace {

using namespace api_fixture;

TEST_F(Api, CustomerFileIsTrimmedClearedAndKeptWhenNotSent) {
  auto a = addAccount("Caja", "ana", "p");
  const std::string file = base::pathText(tmp_.path() / "Clientes" / "cartera.XLSX");
  testing::spit(base::pathFromText(file), "x");
  const nlohmann::json edit = {{"ID", a->ID}, {"Name", "Caja"}, {"User", "ana"}};
  auto with = [&](const char* member, const std::string& value) {
    nlohmann::json body = edit;
    body[member] = value;
    return body.dump();
  };
  auto cartera = [&] { return reread()->config().Accounts.at(0).Cartera; };
  expectOk(post("/api/account", with("Cartera", "  " + file + "  ")));
  EXPECT_EQ(cartera(), file);
  // A page that knows nothing of the customer file leaves it as it is.
  expectOk(post("/api/account", edit.dump()));
  EXPECT_EQ(cartera(), file);
  // A file that went missing since does not stop other edits of the account.
  fs::remove(base::pathFromText(file));
  expectOk(post("/api/account", with("Name", "Caja Sur")));
  expectOk(post("/api/account", with("cartera", "   ")));
  EXPECT_EQ(cartera(), "");
  EXPECT_THAT(testing::slurp(configPath()), Not(HasSubstr("cartera")));
}

TEST_F(Api, CustomerFileRefusals) {
  auto a = addAccount("Caja", "ana", "p");
  const std::string before = testing::slurp(configPath());
  const std::string kKind = "La cartera de clientes debe ser un archivo CSV o XLSX.";
  const std::string kRelative =
      "Escribe la ruta completa de la cartera de clientes (una ruta relativa no dice dónde está "
      "el archivo) o elígela con «Elegir…».";
  const std::string root = base::pathText(tmp_.path());
  const std::string missing = base::pathText(tmp_.path() / "no-existe.csv");
  const std::string longPath = root + "/" + std::string(995 - root.size(), 'c') + ".csv";
  auto notFound = [](const std::string& path) {
    return "No se encontró la cartera de clientes «" + path +
           "»: revisa la ruta o elígela con «Elegir…».";
  };
  struct Case {
    std::string cartera, refusal;
  } cases[] = {
      {"/datos/clientes.pdf", kKind},
      {"/datos/clientes", kKind},
      {"/datos/clientes.csv.exe", kKind},
      {"/datos.csv/", kKind},
      {"/" + std::string(996, 'c') + ".csv",
       "La ruta de la cartera es demasiado larga (máximo 1000 caracteres)."},
      {"c.csv", kRelative},
      {"Clientes/c.xlsx", kRelative},
      {missing, notFound(missing)},
      {root, kKind},
      // Exactly 1000 characters is within the limit: only its absence is refused.
      {longPath, notFound(longPath)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cartera);
    nlohmann::json body = {
        {"ID", a->ID}, {"Name", "Caja"}, {"User", "ana"}, {"Cartera", c.cartera}};
    expectPlainError(post("/api/account", body.dump()), 400, c.refusal);
  }
  EXPECT_EQ(testing::slurp(configPath()), before);
  // Every kind the readers take, in any letter case.
  for (const std::string name : {"a.csv", "a.TXT", "a.xlsx", "a.XlsM", "a.ods"}) {
    const std::string ok = base::pathText(tmp_.path() / name);
    testing::spit(base::pathFromText(ok), "x");
    nlohmann::json body = {{"ID", a->ID}, {"Name", "Caja"}, {"User", "ana"}, {"Cartera", ok}};
    expectOk(post("/api/account", body.dump()));
    EXPECT_EQ(reread()->config().Accounts.at(0).Cartera, ok);
  }
}

// The last screening speaks of the file it read: naming another customer file, or none,
// leaves the account unscreened; an edit that keeps the file keeps it.
TEST_F(Api, ChangingTheCustomerFileClearsTheLastScreening) {
  auto a = addAccount("Caja", "ana", "p");
  const std::string fileA = base::pathText(tmp_.path() / "a.csv");
  const std::string fileB = base::pathText(tmp_.path() / "b.csv");
  testing::spit(base::pathFromText(fileA), "x");
  testing::spit(base::pathFromText(fileB), "x");
  const std::string edit = R"({"ID":")" + a->ID + R"(","Name":"Caja","User":"ana")";
  auto member = [](const std::string& value) {
    return ",\"Cartera\":" + nlohmann::json(value).dump() + "}";
  };
  expectOk(post("/api/account", edit + member(fileA)));
  struct Case {
    std::string name, tail;
    bool kept;
  } cases[] = {
      {"no member for the file", "}", true},
      {"the same file, spaces around", member("  " + fileA + " "), true},
      {"another file", member(fileB), false},
      {"no file", R"(,"Cartera":""})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a.edit([&](store::Account& x) {
      x.Cartera = fileA;
      x.UltimoCruce = store::Cruce{1, 0, 2, R"(D:\Caja\Coincidencias.csv)", "3 clientes", ""};
    });
    expectOk(post("/api/account", edit + c.tail));
    EXPECT_EQ(reread()->config().Accounts.at(0).UltimoCruce.has_value(), c.kept);
    auto r = cli_->Get("/api/state");
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body)["accounts"][0]["Cruce"].is_null(), !c.kept);
  }
}

TEST_F(Api, CruceScreensOnDemandAndTheStateKeepsItsCounts) {
  // Midday, so the date is the same in any time zone the tests run in.
  FakeClock clock(std::chrono::sys_days{std::chrono::year{2026} / 12 / 21} +
                  std::chrono::hours(12));
  auto a = addAccount("Caja Peña", "ana", "p");
  auto sinCartera = addAccount("Sin cartera", "beto", "p");
  const fs::path cartera = tmp_.path() / "clientes.csv";
  {
    std::ofstream(cartera, std::ios::binary) << "No. de cliente;Nombre completo;RFC\r\n"
                                                "C-1;JUAN PEREZ LOPEZ;PELJ800101AB1\r\n"
                                                "C-2;Lopez Gomez Maria;\r\n"
                                                "C-3;ROSA DIAZ;DIRO700101XY9\r\n"
                                                "C-4;Nadie Conocido;\r\n";
    a.edit([&](store::Account& x) { x.Cartera = cartera.string(); });
  }
  auto state = [&] {
    auto r = cli_->Get("/api/state");
    EXPECT_TRUE(r);
    return nlohmann::json::parse(r->body)["accounts"];
  };
  EXPECT_EQ(state()[0]["Cartera"], cartera.string());
  EXPECT_TRUE(state()[0]["Cruce"].is_null());
  EXPECT_EQ(state()[1]["Cartera"], "");

  const fs::path folder = fs::path(st_->config().Folder) / fs::path(u8"Caja Peña");
  fs::create_directories(folder);
  std::ofstream(folder / "Extracto de oficios (acumulado).csv", std::ios::binary)
      << "\xEF\xBB\xBF\"Fecha del oficio\",\"Nombre\",\"Alias\",\"RFC\",\"CURP\","
         "\"Fecha de nacimiento\",\"Acción\",\"Detalle\",\"No. de oficio\",\"Acuerdo\","
         "\"ID aviso\",\"Fecha del aviso\",\"Documento\",\"Revisar\",\"Archivo\"\r\n"
         "\"01/12/2026\",\"PÉREZ LÓPEZ JUAN\",\"\",\"PELJ800101AB1\",\"\",\"\",\"Agregar\",\"\","
         "\"110/F/A-1/2026\",\"\",\"7\",\"02/12/2026\",\"Oficio\",\"\",\"o.pdf\"\r\n"
         "\"01/12/2026\",\"MARÍA LÓPEZ GÓMEZ\",\"\",\"\",\"\",\"\",\"Agregar\",\"\","
         "\"110/F/A-1/2026\",\"\",\"7\",\"02/12/2026\",\"Oficio\",\"\",\"o.pdf\"\r\n"
         "\"01/12/2026\",\"ROSA DÍAZ\",\"\",\"DIRO700101ZZ1\",\"\",\"\",\"Agregar\",\"\","
         "\"110/F/A-1/2026\",\"\",\"7\",\"02/12/2026\",\"Oficio\",\"\",\"o.pdf\"\r\n";

  auto r = post("/api/cruce", R"({"id":")" + a->ID + R"("})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const auto cruce = nlohmann::json::parse(r->body);
  EXPECT_EQ(cruce["Exactas"], 1);
  EXPECT_EQ(cruce["Probables"], 1);
  EXPECT_EQ(cruce["Homonimos"], 1);
  EXPECT_EQ(cruce["Resumen"], "4 clientes leídos el 21/12/2026");
  EXPECT_EQ(cruce["Problema"], "");
  const fs::path file = base::pathFromText(cruce["Archivo"].get<std::string>());
  EXPECT_EQ(file.parent_path(), folder);
  EXPECT_THAT(file.filename().string(), ::testing::StartsWith("Coincidencias 2026-12-21 "));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(state()[0]["Cruce"], cruce);
  EXPECT_TRUE(state()[1]["Cruce"].is_null());

  // A customer file that cannot be read is the screening's problem; the last good figures
  // and their file stay beside it.
  fs::remove(cartera);
  r = post("/api/cruce", R"({"ID":")" + a->ID + R"("})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto failed = nlohmann::json::parse(r->body);
  EXPECT_THAT(failed["Problema"].get<std::string>(),
              ::testing::StartsWith("no se pudo leer la cartera de clientes «clientes.csv»"));
  failed["Problema"] = "";
  EXPECT_EQ(failed, cruce);
  EXPECT_EQ(state()[0]["Cruce"], nlohmann::json::parse(r->body));

  // Without any letter read there is nobody to screen against: said, with what to do.
  fs::remove(folder / "Extracto de oficios (acumulado).csv");
  expectPlainError(post("/api/cruce", R"({"ID":")" + a->ID + R"("})"), 400,
                   "Aún no se ha leído ningún oficio de esta cuenta, así que no hay personas "
                   "con quién cruzar la cartera. Marca «Extraer datos de los oficios» y pulsa "
                   "«Descargar avisos nuevos»: Orvelo leerá también los oficios que ya estaban "
                   "descargados.");

  expectPlainError(post("/api/cruce", R"({"ID":")" + sinCartera->ID + R"("})"), 400,
                   "La cuenta no tiene cartera de clientes.");
  expectPlainError(post("/api/cruce", R"({"ID":"nadie"})"), 400, "La cuenta no existe.");
  expectPlainError(post("/api/cruce", "no es json"), 400, "La cuenta no existe.");

  // The matches' folder, created when the account has none yet; an unknown account opens the
  // destination.
  expectOk(post("/api/cruce/carpeta", R"({"ID":")" + a->ID + R"("})"));
  expectOk(post("/api/cruce/carpeta", R"({"ID":")" + sinCartera->ID + R"("})"));
  expectOk(post("/api/cruce/carpeta", R"({"ID":"nadie"})"));
  const fs::path dest = st_->config().Folder;
  EXPECT_TRUE(fs::is_directory(dest / "Sin cartera"));
  EXPECT_EQ(opened(), (std::vector<fs::path>{folder, dest / "Sin cartera", dest}));

  // The last screening opens in the spreadsheet: its workbook, or its CSV once that is gone.
  const fs::path csv = base::pathFromText(cruce["Archivo"].get<std::string>());
  const fs::path book = fs::path(csv).replace_extension(".xlsx");
  ASSERT_TRUE(fs::exists(book));
  expectOk(post("/api/cruce/abrir", R"({"ID":")" + a->ID + R"("})"));
  fs::remove(book);
  expectOk(post("/api/cruce/abrir", R"({"ID":")" + a->ID + R"("})"));
  expectPlainError(post("/api/cruce/abrir", R"({"ID":")" + sinCartera->ID + R"("})"), 400,
                   "Esta cuenta aún no tiene un archivo de coincidencias.");
  expectPlainError(post("/api/cruce/abrir", R"({"ID":"nadie"})"), 400, "La cuenta no existe.");
  EXPECT_EQ(opened(), (std::vector<fs::path>{folder, dest / "Sin cartera", dest, book, csv}));
}

// A relative folder would land below wherever the program was started: refused.
TEST_F(Api, RelativeFolderIsRefusedAndNotSaved) {
  const std::string before = st_->config().Folder;
  const std::string saved = testing::slurp(configPath());
  for (const std::string folder : {"Avisos", "./Avisos", "../Avisos", "Mis documentos/Avisos"}) {
    SCOPED_TRACE(folder);
    expectPlainError(post("/api/folder", nlohmann::json{{"Folder", folder}}.dump()), 400,
                     "Escribe la ruta completa de la carpeta: una ruta relativa no dice dónde "
                     "quedarían las descargas.");
  }
  EXPECT_EQ(st_->config().Folder, before);
  EXPECT_EQ(testing::slurp(configPath()), saved);
  EXPECT_FALSE(fs::exists(fs::current_path() / "Avisos"));
}

// Without a file manager the answer says so, with the folder to open by hand.
TEST_F(Api, OpenSaysWhenNoFileManagerCouldBeStarted) {
  {
    std::lock_guard lock(mu_);
    openError_ = base::Error("este equipo no tiene xdg-open");
  }
  auto r = post("/api/open", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(nlohmann::json::parse(r->body),
            (nlohmann::json{{"ok", true},
                            {"abierta", false},
                            {"mensaje",
                             "No se pudo abrir un explorador de archivos (este equipo "
                             "no tiene xdg-open). La carpeta está en: " +
                                 st_->config().Folder}}));
}

// «Probar cuenta» signs in with the form's values (the stored password when left empty) and
// answers what the portal showed; a failed run's sign-in stays on the account's row until
// its user name or password is changed.
TEST_F(Api, ProbeSignsInAndAFailedSignInStaysOnTheAccountUntilFixed) {
  testing::FakePortalConfig cfg;
  cfg.accounts = {{"ana", "clave", "0002905", "Caja Popular del Valle, S.C. de A.P."}};
  FakePortal portal(cfg);
  stop();
  RouteOptions opts;
  opts.portalBase = portal.base();
  start(std::move(opts));
  auto acc = addAccount("Caja", "ana", "equivocada");

  auto probe = [&](const nlohmann::json& body) { return post("/api/account/probar", body.dump()); };
  auto r = probe({{"User", "ana"}, {"Pass", "clave"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(
      nlohmann::json::parse(r->body),
      (nlohmann::json{{"Casfim", "0002905"}, {"Razon", "Caja Popular del Valle, S.C. de A.P."}}));
  expectPlainError(probe({{"ID", acc->ID}, {"User", "ana"}, {"Pass", ""}}), 400,
                   "No se pudo iniciar sesión: revisa usuario y contraseña.");
  expectPlainError(probe({{"User", " "}, {"Pass", "x"}}), 400,
                   "Escribe el usuario SITI para probar la cuenta.");
  expectPlainError(probe({{"User", "ana"}}), 400, "Escribe la contraseña para probar la cuenta.");
  EXPECT_EQ(reread()->config().Accounts.at(0).Casfim, "");  // a probe saves nothing

  FakeClock clock;  // the job's pauses pass at once
  expectOk(post("/api/run", R"({"IDs":[")" + acc->ID + R"("],"Mode":"nuevos"})"));
  waitJobEnd();
  auto loginError = [&] {
    auto st = cli_->Get("/api/state");
    EXPECT_TRUE(st);
    return nlohmann::json::parse(st->body)["accounts"][0]["LoginError"].get<std::string>();
  };
  EXPECT_EQ(loginError(),
            "no se pudo iniciar sesión: revisa usuario y contraseña. Se guardó un diagnóstico en "
            "la carpeta «_diagnostico»");
  expectOk(post("/api/account",
                nlohmann::json{{"ID", acc->ID}, {"Name", "Caja Uno"}, {"User", "ana"}}.dump()));
  EXPECT_NE(loginError(), "") << "a new name fixes no password";
  expectOk(
      post("/api/account",
           nlohmann::json{{"ID", acc->ID}, {"Name", "Caja Uno"}, {"User", "ana"}, {"Pass", "clave"}}
               .dump()));
  EXPECT_EQ(loginError(), "");
}

TEST(SystemErrorText, CommonCausesInSpanish) {
  struct Case {
    std::errc code;
    const char* text;
  } cases[] = {
      {std::errc::not_a_directory, "no es una carpeta"},
      {std::errc::permission_denied, "permiso denegado"},
      {std::errc::no_space_on_device, "no queda espacio en el disco"},
      {std::errc::read_only_file_system, "el disco es de solo lectura"},
      {std::errc::filename_too_long, "el nombre es demasiado largo"},
      {std::errc::no_such_file_or_directory, "no existe"},
      {std::errc::operation_not_permitted, "el sistema no permite esta operación"},
      {std::errc::io_error, "error de lectura o escritura en el disco"},
      {std::errc::text_file_busy, "el archivo está en uso"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::systemErrorText(std::make_error_code(c.code)), c.text);
  // Anything else still names the system's code.
  EXPECT_THAT(base::systemErrorText(std::make_error_code(std::errc::connection_reset)),
              ::testing::StartsWith("error del sistema "));
}

}  // namespace
}  // namespace orvelo::app
