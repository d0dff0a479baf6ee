#include "app/routes.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/answers.hpp"
#include "app/desk_routes.hpp"
#include "app/folder_check.hpp"
#include "app/folder_chooser.hpp"
#include "app/page_texts.hpp"
#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "job/job.hpp"
#include "plan/plan.hpp"
#include "portal/portal.hpp"
#include "screening/screening.hpp"

namespace orvelo::embedded {
std::string_view pageHtml();
std::string_view logoPng();
std::string_view botPng();
std::string_view faviconPng();
}  // namespace orvelo::embedded

namespace orvelo::app {
namespace {

using base::JsonWriter;
using httplib::Request;
using httplib::Response;
using Handler = httplib::Server::Handler;
namespace fs = std::filesystem;

// The API routes do not look at the method, so each is registered for every one a browser
// or a script may send.
void anyMethod(httplib::Server& svr, const std::string& pattern, const Handler& h) {
  svr.Get(pattern, h);
  svr.Post(pattern, h);
  svr.Put(pattern, h);
  svr.Delete(pattern, h);
  svr.Patch(pattern, h);
  svr.Options(pattern, h);
}

// Request members are read leniently: a body that is not a JSON object, a missing member or
// one of another type leaves the value empty.

std::string trimmed(std::string_view s) { return std::string(base::trimSpace(s)); }

// A text that continues a sentence («no se pudo …») made to start one.
std::string sentenceCase(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// Bounds on what the page may store, far above any real name, user, password or path; a
// longer text is refused rather than cut, since a cut password or path would be wrong.
struct FieldLimit {
  size_t maxChars;
  std::string_view refusal;
};
constexpr FieldLimit kNameLimit{200, "El nombre es demasiado largo (máximo 200 caracteres)."};
constexpr FieldLimit kUserLimit{200, "El usuario es demasiado largo (máximo 200 caracteres)."};
constexpr FieldLimit kPassLimit{512, "La contraseña es demasiado larga (máximo 512 caracteres)."};
constexpr FieldLimit kFolderLimit{
    1000, "La ruta de la carpeta es demasiado larga (máximo 1000 caracteres)."};
constexpr FieldLimit kCarteraLimit{
    1000, "La ruta de la cartera es demasiado larga (máximo 1000 caracteres)."};

constexpr std::string_view kCarteraRelative =
    "Escribe la ruta completa de la cartera de clientes (una ruta relativa no dice dónde está el "
    "archivo) o elígela con «Elegir…».";
constexpr std::string_view kFolderRelative =
    "Escribe la ruta completa de la carpeta: una ruta relativa no dice dónde quedarían las "
    "descargas.";

bool tooLong(const FieldLimit& l, std::string_view value) {
  return base::runeCount(value) > l.maxChars;
}

// The kinds of file the customer readers take, by extension in any letter case.
bool customerFileKind(std::string_view path) {
  const std::string ext = base::toLower(base::pathText(base::pathFromText(path).extension()));
  return ext == ".csv" || ext == ".txt" || ext == ".xlsx" || ext == ".xlsm" || ext == ".ods";
}

void writeScreening(JsonWriter& w, const screening::ScreenResult& r) {
  using screening::Level;
  w.beginObject();
  w.key("Exactas").value(r.counts[static_cast<size_t>(Level::Exacta)]);
  w.key("Probables").value(r.counts[static_cast<size_t>(Level::Probable)]);
  w.key("Homonimos").value(r.counts[static_cast<size_t>(Level::Homonimo)]);
  w.key("Archivo").value(base::pathText(r.file));
  w.key("Resumen").value(r.summary);
  w.key("Problema").value(r.problem);
  w.endObject();
}

void writeAccountView(JsonWriter& w, const store::Account& a, const std::string& signInFailure) {
  w.beginObject();
  w.key("ID").value(a.ID);
  w.key("Name").value(a.Name);
  w.key("User").value(a.User);
  w.key("LastRun").value(a.LastRun);
  w.key("NextSince").value(job::defaultSince(a));
  w.key("Known").value(static_cast<int64_t>(a.KnownIDs.size()));
  w.key("Casfim").value(a.Casfim);
  w.key("Razon").value(a.Razon);
  w.key("Cartera").value(a.Cartera);
  w.key("Cruce");
  if (auto last = job::lastScreening(a)) {
    writeScreening(w, *last);
  } else {
    w.null();
  }
  // The last sign-in of this process that failed, until one succeeds or the user changes
  // what it signed in with.
  w.key("LoginError").value(signInFailure);
  w.endObject();
}

void writeStatus(JsonWriter& w, const job::Status& s) {
  w.key("running").value(s.Running);
  w.key("phase").value(s.Phase);
  w.key("done").value(s.Done);
  w.key("total").value(s.Total);
  w.key("log").stringsOrNull(s.Log);
  w.key("result").value(s.Result);
  w.key("error").value(s.Error);
  w.key("down").value(s.Down);
}

// Creates the folder (ignoring failures: the file manager then shows what it can) and opens
// it. When no file manager could be started the answer says so, with the folder's path for
// the user to open by hand.
void createAndOpen(const RouteOptions& opts, const fs::path& folder, Response& res) {
  base::ignoreError(base::makeDirs(folder));
  JsonWriter w;
  w.beginObject().key("ok").value(true);
  if (base::Error err = opts.openFolder(folder)) {
    w.key("abierta").value(false);
    w.key("mensaje").value("No se pudo abrir un explorador de archivos (" + err.message() +
                           "). La carpeta está en: " + base::pathText(folder));
  }
  w.endObject();
  jsonOut(res, w);
}

fs::path destination(const store::Store& st) {
  return base::pathFromText(st.read([](const store::Config& c) { return c.Folder; }));
}

std::string_view image(std::string_view name) {
  if (name == "logo.png") return embedded::logoPng();
  if (name == "bot.png") return embedded::botPng();
  if (name == "favicon.png") return embedded::faviconPng();
  return {};
}

void stateRoute(store::Store& st, Response& res) {
  const std::map<std::string, std::string> failures = job::signInFailures();
  const store::Config cfg = st.config();
  JsonWriter w;
  w.beginObject().key("accounts");
  if (cfg.Accounts.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const store::Account& a : cfg.Accounts) {
      const auto failed = failures.find(a.ID);
      writeAccountView(w, a, failed == failures.end() ? "" : failed->second);
    }
    w.endArray();
  }
  w.key("extract").value(cfg.Extract);
  w.key("folder").value(cfg.Folder);
  w.key("version").value(base::appVersion);
  // Whether the page may offer the system's folder dialog.
  w.key("chooser").value(folderChooserAvailable());
  w.key("programa");
  plan::writeState(w, cfg.Programa, base::localTime(base::now()), store::accountIDs(cfg));
  // A settings file that could not be read at start: what became of it.
  w.key("configProblem").value(st.loadProblem());
  w.endObject();
  jsonOut(res, w);
}

// The folder dialog opens where the current destination is (or its nearest existing
// parent) and answers the chosen folder; nothing is saved until the user saves it.
void chooseRoute(store::Store& st, const Request& req, Response& res) {
  // «Elegir…» of the customer file opens a file dialog where the account's file is, else in
  // the destination.
  const std::string cartera = trimmed(Body(req).text("Cartera"));
  const bool file = Body(req).text("Kind") == "cartera";
  fs::path start = destination(st);
  if (file && !cartera.empty()) start = base::pathFromText(cartera).parent_path();
  std::error_code ec;
  while (!start.empty() && !fs::is_directory(start, ec) && start.has_parent_path() &&
         start.parent_path() != start) {
    start = start.parent_path();
  }
  if (file) {
    auto [chosen, err] = chooseCustomerFile(base::pathText(start));
    if (err) return httpError(res, 500, "No se pudo abrir el selector de archivos.");
    JsonWriter w;
    w.beginObject().key("file").value(chosen).endObject();
    return jsonOut(res, w);
  }
  auto [folder, err] = chooseFolder(base::pathText(start));
  if (err) return httpError(res, 500, "No se pudo abrir el selector de carpetas.");
  JsonWriter w;
  w.beginObject().key("folder").value(folder).endObject();
  jsonOut(res, w);
}

// A customer file the screening could not read is refused while the officer is there to
// fix it; one kept from before is left alone (its screening says what is wrong with it).
std::string carteraRefusal(const std::string& cartera) {
  if (!customerFileKind(cartera)) return "La cartera de clientes debe ser un archivo CSV o XLSX.";
  if (!base::pathFromText(cartera).is_absolute()) return std::string(kCarteraRelative);
  if (base::kindOf(base::pathFromText(cartera)) != base::FolderEntry::Kind::file)
    return "No se encontró la cartera de clientes «" + cartera +
           "»: revisa la ruta o elígela con «Elegir…».";
  return "";
}

// Adds or edits an account; answers the ID whose sign-in failure no longer holds (new user
// name or password), or empty.
std::string saveAccount(store::Store& st, const Body& body, Response& res) {
  store::AccountEdit edit;
  edit.ID = body.text("ID");
  const std::string pass = body.text("Pass");
  edit.Name = trimmed(body.text("Name"));
  edit.User = trimmed(body.text("User"));
  // A page from before the customer file sends no member for it and must not clear it.
  if (base::member(body.doc, "Cartera") != nullptr) edit.Cartera = trimmed(body.text("Cartera"));
  const std::string cartera = edit.Cartera.value_or("");
  if (edit.Name.empty() || edit.User.empty()) {
    httpError(res, 400, "Falta nombre o usuario");
    return "";
  }
  for (auto [limit, value] : {std::pair{kNameLimit, edit.Name},
                              {kUserLimit, edit.User},
                              {kPassLimit, pass},
                              {kCarteraLimit, cartera}}) {
    if (tooLong(limit, value)) {
      httpError(res, 400, limit.refusal);
      return "";
    }
  }
  if (!cartera.empty()) {
    const std::optional<store::Account> acc = st.account(edit.ID);
    if (!acc || cartera != acc->Cartera) {
      if (std::string refused = carteraRefusal(cartera); !refused.empty()) {
        httpError(res, 400, refused);
        return "";
      }
    }
  }
  edit.NewPass = !pass.empty();
  if (edit.NewPass) edit.PassEnc = store::encryptPass(pass);
  store::AccountSaved saved;
  base::ignoreError(st.update([&](store::Config& c) {
    saved = store::editAccount(c, edit);
    return !saved.ID.empty();
  }));
  if (saved.ID.empty()) {
    httpError(res, 400, "Falta la contraseña");
    return "";
  }
  okOut(res);
  return saved.credentialsChanged ? saved.ID : "";
}

void accountRoute(store::Store& st, const Request& req, Response& res) {
  Body body(req);
  if (req.method == "DELETE") {
    const std::string id = body.text("ID");
    base::ignoreError(st.update([&](store::Config& c) {
      std::erase_if(c.Accounts, [&](const store::Account& a) { return a.ID == id; });
    }));
    okOut(res);
    return;
  }
  if (std::string changed = saveAccount(st, body, res); !changed.empty())
    job::recordSignIn(changed, "");
}

// «Probar cuenta»: signs in with what the form holds (the stored password when its field is
// empty) and answers the entity the portal showed, saving nothing. Runs on the request's
// thread: a sign-in takes a few seconds.
void probeRoute(store::Store& st, const std::string& portalBase, const Request& req,
                Response& res) {
  Body body(req);
  const std::string user = trimmed(body.text("User"));
  std::string pass = body.text("Pass");
  if (user.empty()) return httpError(res, 400, "Escribe el usuario SITI para probar la cuenta.");
  if (pass.empty()) {
    if (auto acc = st.account(body.text("ID"))) pass = store::decryptPass(acc->PassEnc);
  }
  if (pass.empty()) return httpError(res, 400, "Escribe la contraseña para probar la cuenta.");
  const portal::Probe probe = portal::probeSignIn(portalBase, user, pass);
  if (!probe.down.empty()) return httpError(res, 502, probe.down);
  if (probe.err) return httpError(res, 400, sentenceCase(probe.err.message()) + ".");
  JsonWriter w;
  w.beginObject();
  w.key("Casfim").value(probe.Casfim);
  w.key("Razon").value(probe.RazonSocial);
  w.endObject();
  jsonOut(res, w);
}

void resetRoute(store::Store& st, const Request& req, Response& res) {
  const std::string id = Body(req).text("ID");
  base::ignoreError(st.update([&](store::Config& c) {
    if (store::Account* acc = store::findAccount(c, id)) {
      acc->KnownIDs.clear();
      acc->LastRun.clear();
    }
  }));
  okOut(res);
}

// The folder is proved usable before it is stored: a run must not learn at its first
// document that nothing can be written there.
void folderRoute(store::Store& st, const Request& req, Response& res) {
  const std::string folder = trimmed(Body(req).text("Folder"));
  if (!folder.empty()) {
    if (tooLong(kFolderLimit, folder)) return httpError(res, 400, kFolderLimit.refusal);
    if (!base::pathFromText(folder).is_absolute()) return httpError(res, 400, kFolderRelative);
    if (base::Error err = checkFolder(base::pathFromText(folder))) {
      return httpError(res, 400, err.message());
    }
    base::ignoreError(st.update([&](store::Config& c) { c.Folder = folder; }));
  }
  okOut(res);
}

// The pages a failed sign-in left behind are what the user needs to look at (or send), so
// that account's diagnostics win over the account the page names.
void diagRoute(store::Store& st, const RouteOptions& opts, const Request& req, Response& res) {
  const std::string id = Body(req).text("ID");
  const std::string failedLogin = job::lastFailedLoginAccount();
  const fs::path target = st.read([&](const store::Config& c) {
    const fs::path dest = base::pathFromText(c.Folder);
    if (!failedLogin.empty()) return job::accountFolder(dest, failedLogin) / "_diagnostico";
    if (const store::Account* acc = store::findAccount(c, id))
      return job::accountFolder(dest, acc->Name) / "_diagnostico";
    return dest;
  });
  createAndOpen(opts, target, res);
}

// «Cruzar ahora»: the screening runs on the request's thread (it reads two files and writes
// one) and answers what /api/state will show for the account from now on.
void cruceRoute(store::Store& st, const Request& req, Response& res) {
  const std::string id = Body(req).text("ID");
  auto [result, err] = job::screenNow(st, id);
  if (err) return httpError(res, 400, err.message());
  // A screening that wrote nothing keeps the figures of the last one beside its warning.
  const std::optional<store::Account> a = st.account(id);
  const auto kept = a ? job::lastScreening(*a) : std::nullopt;
  JsonWriter w;
  writeScreening(w, kept ? *kept : result);
  jsonOut(res, w);
}

// The matches files are written in the account's folder; an unknown account opens the
// destination, as the diagnostics do.
void cruceFolderRoute(store::Store& st, const RouteOptions& opts, const Request& req,
                      Response& res) {
  const std::string id = Body(req).text("ID");
  const fs::path target = st.read([&](const store::Config& c) {
    const fs::path dest = base::pathFromText(c.Folder);
    const store::Account* acc = store::findAccount(c, id);
    return acc ? job::accountFolder(dest, acc->Name) : dest;
  });
  createAndOpen(opts, target, res);
}

// The workbook of the account's last screening (its CSV when there is none) in the officer's
// spreadsheet: only a «Coincidencias» file of the account's own folder.
void cruceOpenRoute(store::Store& st, const RouteOptions& opts, const Request& req, Response& res) {
  auto [file, refused] = job::matchesFile(st, Body(req).text("ID"));
  if (refused) return httpError(res, 400, refused.message());
  JsonWriter w;
  w.beginObject().key("ok").value(true);
  if (base::Error err = opts.openFolder(file)) {
    w.key("abierta").value(false);
    w.key("mensaje").value("No se pudo abrir el archivo (" + err.message() +
                           "). Está en: " + base::pathText(file));
  }
  w.endObject();
  jsonOut(res, w);
}

void runRoute(store::Store& st, const std::string& portalBase, const Request& req, Response& res) {
  Body body(req);
  job::RunRequest run;
  run.IDs = body.texts("IDs");
  run.Mode = body.text("Mode");
  run.Since = body.text("Since");
  run.Extract = body.flag("Extract");
  if (std::string refused = job::startRun(st, portalBase, std::move(run)); !refused.empty())
    return httpError(res, 409, refused);
  okOut(res);
}

void programaState(store::Store& st, Response& res) {
  JsonWriter w;
  st.read([&](const store::Config& c) {
    plan::writeState(w, c.Programa, base::localTime(base::now()), store::accountIDs(c));
  });
  jsonOut(res, w);
}

// The plan's place in the settings, for a change of it.
schedule::PlanKeeper planKeeper(store::Store& st) {
  return {
      [&st] {
        return st.read([](const store::Config& c) {
          return std::pair{c.Programa, store::accountIDs(c)};
        });
      },
      [&st](const std::function<void(plan::Programa&)>& change) {
        base::ignoreError(st.update([&](store::Config& c) { change(c.Programa); }));
      },
      store::encryptPass,
  };
}

void programaRoute(store::Store& st, const RouteOptions& o, const Request& req, Response& res) {
  if (base::Error refused = schedule::changePlan(req.body, o.scheduleHost, planKeeper(st)))
    return httpError(res, 400, refused.message());
  programaState(st, res);
}

// «Enviar correo de prueba»: the card's settings as they stand in the page, nothing saved.
void mailTestRoute(store::Store& st, const RouteOptions& o, const Request& req, Response& res) {
  const plan::Programa stored = st.read([](const store::Config& c) { return c.Programa; });
  auto [refused, failed] = notify::sendTestMail(stored, req.body, store::encryptPass, o.mail);
  if (refused) return httpError(res, 400, refused.message());
  if (failed) return httpError(res, 502, failed.message());
  okOut(res);
}

void updateRoute(const RouteOptions& opts, const Request& req, Response& res) {
  const std::string action = Body(req).text("Action");
  if (action == "apply") {
    if (job::snapshot().Running)
      return httpError(res, 409, "Espera a que termine la descarga en curso para actualizar.");
    if (base::Error err = update::applyUpdate(opts.installation))
      return httpError(res, 500, err.message());
  } else if (action == "check") {
    update::checkUpdate(opts.manifestURL);
  }
  JsonWriter w;
  update::writeUpdateState(w, update::getUpdateState());
  jsonOut(res, w);
}

}  // namespace

void routes(httplib::Server& svr, store::Store& st, RouteOptions opts) {
  // One copy shared by every handler, alive as long as the server keeps them.
  auto o = std::make_shared<const RouteOptions>(std::move(opts));
  anyMethod(svr, "/api/state", [&st](const Request&, Response& res) { stateRoute(st, res); });

  anyMethod(svr, "/api/status", [](const Request&, Response& res) {
    const job::Status s = job::pollStatus();
    JsonWriter w;
    w.beginObject();
    writeStatus(w, s);
    w.key("version").value(base::appVersion);
    w.key("update");
    update::writeUpdateState(w, update::getUpdateState());
    // The bar's position over the whole run, in thousandths.
    w.key("avance").value(job::runProgress(s));
    w.endObject();
    jsonOut(res, w);
  });

  anyMethod(svr, "/api/update",
            [o](const Request& req, Response& res) { updateRoute(*o, req, res); });

  anyMethod(svr, "/api/account",
            [&st](const Request& req, Response& res) { accountRoute(st, req, res); });
  anyMethod(svr, "/api/account/probar", [&st, o](const Request& req, Response& res) {
    probeRoute(st, o->portalBase, req, res);
  });
  anyMethod(svr, "/api/reset",
            [&st](const Request& req, Response& res) { resetRoute(st, req, res); });
  anyMethod(svr, "/api/folder",
            [&st](const Request& req, Response& res) { folderRoute(st, req, res); });
  anyMethod(svr, "/api/open",
            [&st, o](const Request&, Response& res) { createAndOpen(*o, destination(st), res); });

  anyMethod(svr, "/api/choose",
            [&st](const Request& req, Response& res) { chooseRoute(st, req, res); });

  anyMethod(svr, "/api/version", [](const Request&, Response& res) {
    JsonWriter w;
    w.beginObject().key("version").value(base::appVersion).endObject();
    jsonOut(res, w);
  });

  anyMethod(svr, "/api/quit", [o](const Request&, Response& res) {
    okOut(res);
    // The delay lets the answer reach the instance that asked us to go. Without a thread
    // for it, going at once still frees the port the asker waits for.
    try {
      std::thread([o] {
        base::sleepFor(std::chrono::milliseconds(300));
        o->exit();
      }).detach();
    } catch (const std::system_error&) {
      o->exit();
    }
  });

  anyMethod(svr, "/api/diag",
            [&st, o](const Request& req, Response& res) { diagRoute(st, *o, req, res); });
  anyMethod(svr, "/api/programa",
            [&st, o](const Request& req, Response& res) { programaRoute(st, *o, req, res); });
  anyMethod(svr, "/api/programa/prueba",
            [&st, o](const Request& req, Response& res) { mailTestRoute(st, *o, req, res); });
  anyMethod(svr, "/api/programada", [&st, o](const Request&, Response& res) {
    std::string refused = job::startScheduledRun(st, o->portalBase);
    if (!refused.empty()) return httpError(res, 409, refused);
    okOut(res);
  });
  anyMethod(svr, "/api/cruce",
            [&st](const Request& req, Response& res) { cruceRoute(st, req, res); });
  anyMethod(svr, "/api/cruce/detener", [](const Request&, Response& res) {
    job::stopScreenings();
    okOut(res);
  });
  anyMethod(svr, "/api/cruce/carpeta",
            [&st, o](const Request& req, Response& res) { cruceFolderRoute(st, *o, req, res); });
  anyMethod(svr, "/api/cruce/abrir",
            [&st, o](const Request& req, Response& res) { cruceOpenRoute(st, *o, req, res); });
  anyMethod(svr, "/api/run",
            [&st, o](const Request& req, Response& res) { runRoute(st, o->portalBase, req, res); });

  deskRoutes(svr, o);

  anyMethod(svr, R"(/img/(.*))", [](const Request& req, Response& res) {
    std::string_view path = req.path;
    std::string_view data = image(path.substr(path.rfind('/') + 1));
    if (data.empty()) return httpError(res, 404, "404 page not found");
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(std::string(data), "image/png");
  });

  // Registered last: every path no other route takes gets the page.
  // The page with this platform's own words for how passwords are kept and letters read.
  auto page = std::make_shared<const std::string>(platformPage(embedded::pageHtml()));
  anyMethod(svr, R"(/.*)", [page](const Request&, Response& res) {
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(*page, "text/html; charset=utf-8");
  });
}

}  // namespace orvelo::app
