/*
 * Drives the desk's JSON routes over HTTP, against a desk that has really indexed a folder on
 * disk. Before each test, SetUp writes the letters' files, indexes them and installs the desk
 * process-wide; requests posted through the fixture then act on it, and TearDown takes it out
 * again. The tests look letters up by document name to get their IDs, then check the answers, the
 * files written and the paths opened. Steps within a test build on each other, since they all
 * change the same desk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/desk_routes.hpp"
#include "tests/app/api_fixture.hpp"
#include "tests/desk/desk_fixture.hpp"

namespace orvelo::app::api_fixture {
namespace {

using desk::fixture::Bank;
using desk::fixture::u8;

// The API over a desk that has read an account folder with two letters and a screening.
class DeskApi : public Api {
 protected:
  void SetUp() override {
    Api::SetUp();
    bank_.firstRun();
    // Indexed letters need a file on disk: opening one whose file is gone is refused, as the last
    // test shows. A PDF signature line is enough content here.
    for (const auto& l : {bank_.letterA(), bank_.letterB()}) {
      fs::create_directories((bank_.folder / u8(l)).parent_path());
      testing::spit(bank_.folder / u8(l), "%PDF-1.4\n");
    }
    desk::Desk::Options who;
    // This name, not anything in a request, is what comes back as AtendidoPor once a letter is
    // attended.
    who.who = [] { return "oficial"; };
    desk_ = desk::Desk::open(tmp_.path() / "Tandril", who);
    // A fatal failure here leaves SetUp before the desk is installed; gtest then skips the test
    // body but still runs TearDown.
    ASSERT_FALSE(desk_->indexDestination(bank_.dest));
    desk::setProcessDesk(desk_);
  }
  // The installed desk outlives a single test unless cleared, so it is removed before the base
  // fixture is torn down.
  void TearDown() override {
    desk::setProcessDesk(nullptr);
    Api::TearDown();
  }

  // Posts a body that must succeed and returns the parsed answer. Without a response it returns
  // null, and text that is not JSON gives a discarded value instead of an exception, so the
  // failure is reported as an expectation.
  nlohmann::json json(const std::string& path, const nlohmann::json& body) {
    auto r = post(path, body.dump());
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << path << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    return nlohmann::json::parse(r->body, nullptr, false);
  }
  int64_t letterID(const std::string& path) {
    const nlohmann::json page = json("/api/bandeja", {{"State", "todos"}});
    for (const auto& l : page["letters"]) {
      if (l["Documento"] == fs::path(path).stem().string()) return l["ID"].get<int64_t>();
    }
    ADD_FAILURE() << path;
    return 0;
  }

  // Built from the inherited tmp_, which exists before this class's own members do.
  Bank bank_{tmp_.path()};
  std::shared_ptr<desk::Desk> desk_;
};

TEST_F(DeskApi, ListsAttendsDecidesAndProves) {
  nlohmann::json page = json("/api/bandeja", nlohmann::json::object());
  ASSERT_EQ(page["total"], 2);
  // Refers into page, so it must not be used once page is reassigned below; match is a copy and
  // stays valid.
  const auto& first = page["letters"][0];
  EXPECT_EQ(first["Cuenta"], "Banco Uno");
  EXPECT_EQ(first["Atendido"], false);
  const int64_t a = letterID(bank_.letterA());
  nlohmann::json letterA;
  for (const auto& l : page["letters"])
    if (l["ID"] == a) letterA = l;
  EXPECT_EQ(letterA["Ordena"], "Bloquear");
  ASSERT_EQ(letterA["Personas"].size(), 2u);
  EXPECT_EQ(letterA["Personas"][0]["Nombre"], "JOSÉ MUÑOZ PEÑA");
  ASSERT_FALSE(letterA["Personas"][0]["Coincidencias"].empty());
  const auto match = letterA["Personas"][0]["Coincidencias"][0];
  EXPECT_EQ(match["Clave"], "C-77");
  EXPECT_EQ(match["Nueva"], true);

  EXPECT_EQ(json("/api/bandeja/atender", {{"ID", a}, {"Attended", true}, {"Note", "hecho"}})["ok"],
            true);
  EXPECT_EQ(json("/api/bandeja/decidir",
                 {{"ID", match["ID"]}, {"Action", "descartar"}, {"Note", "homónimo"}})["ok"],
            true);
  // With no State given the list holds pending letters only: two at first, one after letter A is
  // attended.
  EXPECT_EQ(json("/api/bandeja", nlohmann::json::object())["total"], 1);
  page = json("/api/bandeja", {{"State", "atendidos"}, {"Matches", true}});
  ASSERT_EQ(page["total"], 1);
  EXPECT_EQ(page["letters"][0]["AtendidoPor"], "oficial");
  EXPECT_EQ(page["letters"][0]["Nota"], "hecho");
  EXPECT_EQ(page["letters"][0]["Personas"][0]["Coincidencias"][0]["Decision"], "descartada");

  // Lower case, no ñ and a last word cut short still find JOSÉ MUÑOZ PEÑA, and the letter is found
  // although already attended.
  const auto hits = json("/api/bandeja/buscar", {{"Query", "munoz pe"}})["hits"];
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["Persona"]["RFC"], "MUPJ800101AB1");
  EXPECT_EQ(hits[0]["Oficio"]["ID"], a);

  const auto runs = json("/api/bandeja/historial", nlohmann::json::object())["runs"];
  // SetUp indexed once, so there is one run, and it counts both letters.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["Oficios"], 2);

  EXPECT_EQ(json("/api/bandeja/aviso", nlohmann::json::object())["ok"], true);
  const auto state = json("/api/bandeja/estado", nlohmann::json::object());
  EXPECT_EQ(state["notice"], "");
  EXPECT_EQ(state["pending"], 1);
  EXPECT_EQ(state["accounts"], nlohmann::json::array({"Banco Uno"}));

  EXPECT_EQ(json("/api/bandeja/abrir", {{"ID", a}, {"What", "oficio"}})["ok"], true);
  EXPECT_EQ(json("/api/bandeja/abrir", {{"ID", a}, {"What", "carpeta"}})["ok"], true);
  // ElementsAre also fixes the order and rules out extra openings: first the letter's file, then
  // the folder holding it.
  EXPECT_THAT(opened(), ::testing::ElementsAre(bank_.folder / u8(bank_.letterA()),
                                               (bank_.folder / u8(bank_.letterA())).parent_path()));
}

TEST_F(DeskApi, ProofIsSavedInTheAccountFolder) {
  // The local date, zero-padded because a day such as 2026-1-5 is refused; the same text names the
  // saved file.
  const std::string today = [] {
    const base::LocalTime t = base::localTime(base::now());
    return fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day);
  }();
  const auto proof = json("/api/bandeja/constancia", {{"Account", "Banco Uno"}, {"Day", today}});
  const fs::path file = bank_.folder / u8("Constancia de revisión " + today + ".csv");
  EXPECT_EQ(proof["file"], base::pathText(file));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(proof["header"][2], "Sección");
  EXPECT_FALSE(proof["rows"].empty());
}

// Whatever the page sends that cannot be done is refused in Spanish, and nothing changes.
TEST_F(DeskApi, RefusesBadRequestsAndChangesNothing) {
  const int64_t a = letterID(bank_.letterA());
  fs::remove(bank_.folder / u8(bank_.letterB()));
  // The letter is still listed after its file is deleted, because the list comes from the index;
  // only opening it notices the loss.
  const int64_t b = letterID(bank_.letterB());
  // Lengths sit just past their limits: a note of 1001 characters against 1000, a query of 101
  // against 100. An ID must be a JSON integer, so "1" and 1.5 count as missing, and 2026-02-30 is
  // well formed but no calendar day.
  const struct {
    std::string path;
    nlohmann::json body;
    int status;
    std::string text;
  } cases[] = {
      {"/api/bandeja/atender", {{"ID", 999999}}, 400, "No existe el oficio indicado."},
      {"/api/bandeja/atender", {{"ID", "1"}}, 400, "Falta el identificador del oficio."},
      {"/api/bandeja/atender", {{"ID", 1.5}}, 400, "Falta el identificador del oficio."},
      {"/api/bandeja/atender",
       {{"ID", a}, {"Attended", true}, {"Note", std::string(1001, 'n')}},
       400,
       "La nota es demasiado larga (máximo 1000 caracteres)."},
      {"/api/bandeja/decidir",
       {{"ID", 1}, {"Action", "borrar"}},
       400,
       "Acción desconocida: usa confirmar o descartar."},
      {"/api/bandeja/decidir",
       {{"ID", 999999}, {"Action", "confirmar"}},
       400,
       "No existe la coincidencia indicada."},
      {"/api/bandeja",
       {{"From", "2026-02-30"}},
       400,
       "La fecha «2026-02-30» no es una fecha válida (AAAA-MM-DD)."},
      {"/api/bandeja",
       {{"From", "2026-01-09"}, {"To", "2026-01-01"}},
       400,
       "La fecha inicial es posterior a la final."},
      {"/api/bandeja",
       {{"State", "borrados"}},
       400,
       "Estado desconocido: usa pendientes, atendidos o todos."},
      {"/api/bandeja", {{"Page", "2"}}, 400, "La página debe ser un número entero."},
      {"/api/bandeja", {{"PageSize", 500}}, 400, "El tamaño de página debe estar entre 1 y 100."},
      {"/api/bandeja",
       {{"Account", std::string(201, 'c')}},
       400,
       "El nombre de la cuenta es demasiado largo."},
      {"/api/bandeja/buscar",
       {{"Query", "a"}},
       400,
       "Escribe al menos dos letras o cifras para buscar."},
      {"/api/bandeja/buscar",
       {{"Query", std::string(101, 'a')}},
       400,
       "La búsqueda admite hasta 100 caracteres."},
      {"/api/bandeja/constancia",
       {{"Account", "Banco Uno"}, {"Day", "2026-1-5"}},
       400,
       "La fecha «2026-1-5» no es una fecha válida (AAAA-MM-DD)."},
      {"/api/bandeja/constancia",
       {{"Account", "Otra"}, {"Day", "2026-01-05"}},
       400,
       "No hay registros de la cuenta indicada."},
      {"/api/bandeja/abrir", {{"ID", a}, {"What", "todo"}}, 400, "Qué abrir: oficio o carpeta."},
      {"/api/bandeja/abrir",
       {{"ID", b}, {"What", "oficio"}},
       400,
       "Ya no está en la carpeta: «" + base::pathText(bank_.folder / u8(bank_.letterB())) +
           "». Vuelve a descargar el aviso."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump().substr(0, 80));
    expectPlainError(post(c.path, c.body.dump()), c.status, c.text);
  }
  // The guard stands in front of the desk as of every route.
  httplib::Client bare("127.0.0.1", port_);
  // The ID is a real one, so the 403 comes from the plain client lacking what post() supplies, not
  // from the body.
  auto r = bare.Post("/api/bandeja/atender", nlohmann::json{{"ID", a}}.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);

  // All the refused requests hit the same desk, so one check at the end covers them: no decisions
  // log, both letters still pending, nothing opened.
  EXPECT_FALSE(fs::exists(tmp_.path() / "Tandril" / "orvelo-decisiones.log"));
  EXPECT_EQ(json("/api/bandeja", nlohmann::json::object())["total"], 2);
  EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace orvelo::app::api_fixture
