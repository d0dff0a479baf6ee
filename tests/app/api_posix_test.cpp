// The API cases that need POSIX mechanics: the crontab and systemd stand-ins of the plan's
// registration, and folders behind symbolic links, of another owner or without write
// permission.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/system_text.hpp"
#include "tests/app/api_fixture.hpp"

namespace orvelo::app {
namespace {

using namespace api_fixture;

// The plan's saves register with the scheduler's stand-ins on PATH, never with the
// machine's own scheduler.
class ApiPlan : public Api {
 protected:
  void SetUp() override {
    Api::SetUp();
    bin_ = tmp_.path() / "bin";
    fs::create_directories(bin_);
    for (const char* tool : {"crontab", "systemctl"}) {
      fs::copy_file(testing::dataPath(std::string("schedule/") + tool), bin_ / tool);
      fs::permissions(bin_ / tool, fs::perms::owner_all);
    }
    path_.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
    table_.emplace("CRONTAB_STANDIN", (tmp_.path() / "crontab.txt").string());
    down_.emplace("SYSTEMCTL_STANDIN_DOWN", "1");
    stop();
    RouteOptions opts;
    opts.scheduleHost.exe = "/opt/orvelo/orvelo";
    opts.scheduleHost.dataDir = tmp_.path();
    start(std::move(opts));
  }
  fs::path bin_;
  std::optional<testing::EnvGuard> path_, table_, down_;
};

TEST_F(ApiPlan, ProgramaIsValidatedRegisteredAndSaved) {
  auto r = post("/api/programa", R"({"on":true,"times":["25:00"],"days":[1]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Hora no válida: «25:00». Escribe la hora como HH:MM, de 00:00 a 23:59.\n");
  EXPECT_FALSE(fs::exists(configPath()));

  r = post("/api/programa", R"({"on":true,"times":["09:00"],"days":[1,2,3,4,5],)"
                            R"("mail":{"pass":"clave-correo"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find(R"("registered":true,"registerError":"")"), std::string::npos) << r->body;
  EXPECT_EQ(r->body.find("clave-correo"), std::string::npos);
  EXPECT_NE(testing::slurp(tmp_.path() / "crontab.txt").find("0 9 * * 1,2,3,4,5 "),
            std::string::npos);
  auto back = reread();
  EXPECT_TRUE(back->config().Programa.On);
  EXPECT_EQ(store::decryptPass(back->config().Programa.Mail.PassEnc), "clave-correo");
  EXPECT_EQ(testing::slurp(configPath()).find("clave-correo"), std::string::npos);

  // Without any scheduler the plan is still saved, and says it is not registered.
  fs::remove(bin_ / "crontab");
  testing::EnvGuard only("PATH", bin_.string());
  r = post("/api/programa", R"({"times":["10:00"]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find(R"("registered":false,"registerError":"no se pudo registrar)"),
            std::string::npos)
      << r->body;
  EXPECT_EQ(reread()->config().Programa.Times, std::vector<std::string>{"10:00"});
}

TEST_F(Api, LinkedOrClosedFoldersAreProvedBeforeTheyAreSaved) {
  const fs::path base = tmp_.path() / "f";
  fs::create_directories(base / "mine");
  fs::create_directory_symlink(base / "mine", base / "link-mine");
  // A folder that belongs to someone else: root's when we are not root, nobody's when we are.
  fs::path foreign = "/";
  if (geteuid() == 0) {
    foreign = base / "ajena";
    fs::create_directory(foreign);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  fs::create_directory_symlink(foreign, base / "link-foreign");
  fs::create_directory_symlink(base / "no-existe", base / "link-dangling");

  for (const auto& [folder, refusal] : std::vector<std::pair<fs::path, std::string>>{
           {base / "link-mine", ""},
           {base / "link-foreign",
            "No se puede usar esa carpeta: es un enlace a una carpeta que no es tuya."},
           {base / "link-dangling",
            "No se puede usar esa carpeta: es un enlace a una carpeta que no es tuya."},
       }) {
    expectFolderAnswer(folder, refusal);
  }
  // Without write permission (root writes anywhere, so only as another user).
  if (geteuid() != 0) {
    fs::create_directory(base / "cerrada");
    fs::permissions(base / "cerrada", fs::perms::owner_read | fs::perms::owner_exec);
    expectPlainError(
        post("/api/folder", nlohmann::json{{"Folder", (base / "cerrada").string()}}.dump()), 400,
        "No se puede usar esa carpeta: no se puede escribir en ella (permiso denegado).");
    fs::permissions(base / "cerrada", fs::perms::owner_all);
  }
}

// What only POSIX names has its Spanish text too; the rest names its code, never the
// system's English sentence.
TEST(SystemErrorText, PosixCausesInSpanishAndNoEnglish) {
  const auto text = [](int code) { return base::systemErrorText({code, std::generic_category()}); };
  EXPECT_EQ(text(EDQUOT), "se agotó la cuota de disco");
  EXPECT_EQ(text(ESTALE), "la carpeta compartida ya no está disponible");
  EXPECT_EQ(text(EPROTO), "error del sistema " + std::to_string(EPROTO) + " (EPROTO)");
  EXPECT_EQ(text(100000), "error del sistema 100000");
}

// A plan may name only accounts that exist; one deleted afterwards shows on the page.
TEST_F(ApiPlan, PlanAccountsMustExistAndDeletedOnesShow) {
  auto a = addAccount("Uno", "u1", "p");
  auto b = addAccount("Dos", "u2", "p");
  expectPlainError(post("/api/programa", R"({"accounts":["ffffffffffff"]})"), 400,
                   "La cuenta «ffffffffffff» no existe: vuelve a cargar la página y elige de "
                   "nuevo las cuentas.");
  EXPECT_TRUE(reread()->config().Programa.Accounts.empty());
  auto r = post("/api/programa", R"({"accounts":[")" + a->ID + R"(",")" + b->ID + R"("]})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  expectOk(cli_->Delete("/api/account", R"({"ID":")" + b->ID + R"("})", "application/json"));
  r = cli_->Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find(R"("missingAccounts":[")" + b->ID +
                         R"("],"accountsProblem":"Una cuenta elegida para la descarga )"
                         R"(programada ya no existe: elige de nuevo las cuentas.")"),
            std::string::npos)
      << r->body;
}

}  // namespace
}  // namespace orvelo::app
