/*
 * Answers the desk's page over HTTP: two embedded assets, and JSON routes that call the process's
 * desk and write its views out. A handler gets the desk through current(), which has already sent
 * the refusal when it returns null, so the handler just returns. Errors from the desk go through
 * failed(), which picks the status; successes end in jsonOut() or okOut(). The writers nest: a
 * letter holds its persons, a person holds its matches. Handlers keep no state between requests;
 * what lasts lives in the desk.
 */
#include "app/desk_routes.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "app/answers.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/path_text.hpp"

namespace orvelo::embedded {
std::string_view deskJs();
std::string_view deskCss();
}  // namespace orvelo::embedded

namespace orvelo::app {

namespace {

using base::JsonWriter;
using httplib::Request;
using httplib::Response;

// A refusal of the request is the officer's 400; anything else is the desk's own failure.
void failed(Response& res, const base::Error& err) {
  httpError(res, base::errorIs(err, desk::errRefused) ? 400 : 500, err.message());
}

// The desk, or null after a 503 has been written to `res`. The caller holds the returned pointer
// while it works, so the desk cannot be destroyed under it.
std::shared_ptr<desk::Desk> current(Response& res) {
  auto d = desk::processDesk();
  if (!d) httpError(res, 503, "La bandeja todavía no está lista.");
  return d;
}

// The keys are the answer's contract with its readers: renaming one changes the API even though
// the code still compiles.
void writeMatch(JsonWriter& w, const desk::MatchView& m) {
  w.beginObject();
  w.key("ID").value(m.id);
  w.key("Nivel").value(m.level);
  w.key("Clave").value(m.customerKey);
  w.key("Cliente").value(m.customerName);
  w.key("RFC").value(m.customerRfc);
  w.key("CURP").value(m.customerCurp);
  w.key("Nacimiento").value(m.customerBirth);
  w.key("Coincide").value(m.fields);
  w.key("QueHacer").value(m.task);
  w.key("Decision").value(m.decision);
  w.key("Nota").value(m.note);
  w.key("Quien").value(m.who);
  w.key("Cuando").value(m.at);
  w.key("Nueva").value(m.isNew);
  w.endObject();
}

// Writes a complete object, so the caller must have just written a key or be inside an array. A
// person without matches still gets an empty «Coincidencias» array.
void writePerson(JsonWriter& w, const desk::PersonView& p) {
  w.beginObject();
  w.key("ID").value(p.id);
  w.key("Nombre").value(p.name);
  w.key("Alias").value(p.alias);
  w.key("RFC").value(p.rfc);
  w.key("CURP").value(p.curp);
  w.key("Nacimiento").value(p.birth);
  w.key("Revisar").value(p.review);
  w.key("Coincidencias").beginArray();
  for (const auto& m : p.matches) writeMatch(w, m);
  w.endArray();
  w.endObject();
}

// Needs the same writer position as writePerson, which it calls for the persons, so one letter
// carries its whole tree down to the matches.
void writeLetter(JsonWriter& w, const desk::LetterView& l) {
  w.beginObject();
  w.key("ID").value(l.id);
  w.key("Cuenta").value(l.account);
  w.key("Oficio").value(l.number);
  w.key("Fecha").value(l.date);
  w.key("Tipo").value(l.kind);
  w.key("Ordena").value(l.task);
  w.key("Acuerdo").value(l.agreement);
  w.key("Aviso").value(l.noticeTitle);
  w.key("IDAviso").value(l.noticeId);
  w.key("FechaAviso").value(l.noticeDate);
  w.key("Documento").value(l.document);
  w.key("Llegada").value(l.arrived);
  w.key("Atendido").value(l.attended);
  w.key("AtendidoPor").value(l.attendedBy);
  w.key("AtendidoEl").value(l.attendedAt);
  w.key("Nota").value(l.note);
  w.key("Personas").beginArray();
  for (const auto& p : l.persons) writePerson(w, p);
  w.endArray();
  w.endObject();
}

void stateRoute(Response& res) {
  auto d = current(res);
  if (!d) return;
  // One snapshot feeds the whole answer; asking the desk again for each member could mix different
  // moments of a running indexing.
  const desk::DeskState s = d->state();
  JsonWriter w;
  w.beginObject();
  w.key("indexing").value(s.indexing);
  w.key("done").value(s.done);
  w.key("total").value(s.total);
  w.key("phase").value(s.phase);
  w.key("notice").value(s.notice);
  w.key("letters").value(s.letters);
  w.key("pending").value(s.pending);
  w.key("accounts").beginArray();
  for (const auto& a : s.accounts) w.value(a);
  w.endArray();
  w.endObject();
  jsonOut(res, w);
}

void listRoute(const Request& req, Response& res) {
  Body f(req);
  desk::LetterFilter filter;
  // A missing State, or one that is not text, reads as empty and leaves the filter's own default,
  // as «pendientes» does.
  const std::string state = f.text("State");
  if (state == "atendidos") {
    filter.state = desk::Pending::attended;
  } else if (state == "todos") {
    filter.state = desk::Pending::all;
  } else if (!state.empty() && state != "pendientes") {
    return httpError(res, 400, "Estado desconocido: usa pendientes, atendidos o todos.");
  }
  filter.account = f.text("Account");
  filter.from = f.text("From");
  filter.to = f.text("To");
  filter.withMatches = f.flag("Matches");
  // Missing members give page 0 and a size of 20; a value such as "2" or 1.5 gives nothing and is
  // refused below instead of silently falling back.
  const auto page = f.number("Page", 0), size = f.number("PageSize", 20);
  if (!page || !size) return httpError(res, 400, "La página debe ser un número entero.");
  filter.page = *page;
  filter.pageSize = *size;
  // The filter is checked before the desk is fetched, so a bad one gets its own refusal even while
  // no desk is ready.
  if (base::Error e = desk::checkFilter(filter)) return failed(res, e);
  auto d = current(res);
  if (!d) return;
  const desk::LetterPage p = d->letters(filter);
  JsonWriter w;
  w.beginObject();
  w.key("total").value(p.total);
  w.key("page").value(filter.page);
  w.key("pageSize").value(filter.pageSize);
  w.key("letters").beginArray();
  for (const auto& l : p.letters) writeLetter(w, l);
  w.endArray();
  w.endObject();
  jsonOut(res, w);
}

void searchRoute(const Request& req, Response& res) {
  auto d = current(res);
  if (!d) return;
  // A missing Query reaches the desk as an empty text; what to make of that is left to the desk.
  auto [hits, err] = d->search(Body(req).text("Query"));
  if (err) return failed(res, err);
  JsonWriter w;
  w.beginObject().key("hits").beginArray();
  for (const auto& h : hits) {
    w.beginObject();
    w.key("Persona");
    writePerson(w, h.person);
    w.key("Oficio");
    writeLetter(w, h.letter);
    w.endObject();
  }
  w.endArray().endObject();
  jsonOut(res, w);
}

void attendRoute(const Request& req, Response& res) {
  Body f(req);
  // With no fallback, a missing ID and one that is no whole number both end in the same 400.
  const auto id = f.number("ID", std::nullopt);
  if (!id) return httpError(res, 400, "Falta el identificador del oficio.");
  auto d = current(res);
  if (!d) return;
  // Attended reads as false when missing, so {"ID":7} alone calls attend(7, false, ""). A caller
  // that marks a letter must send the boolean true, not the text "true".
  if (base::Error e = d->attend(*id, f.flag("Attended"), f.text("Note"))) return failed(res, e);
  okOut(res);
}

void decideRoute(const Request& req, Response& res) {
  Body f(req);
  const auto id = f.number("ID", std::nullopt);
  if (!id) return httpError(res, 400, "Falta el identificador de la coincidencia.");
  const std::string action = f.text("Action");
  // Must come before the decision: further down, anything other than «confirmar» is passed as
  // false, so a misspelled action would count as «descartar».
  if (action != "confirmar" && action != "descartar")
    return httpError(res, 400, "Acción desconocida: usa confirmar o descartar.");
  auto d = current(res);
  if (!d) return;
  if (base::Error e = d->decideMatch(*id, action == "confirmar", f.text("Note")))
    return failed(res, e);
  okOut(res);
}

// The request names a letter by its ID and chooses between the file and its folder; the path
// itself comes from the desk's record, not from the request.
void openRoute(const RouteOptions& opts, const Request& req, Response& res) {
  Body f(req);
  const auto id = f.number("ID", std::nullopt);
  if (!id) return httpError(res, 400, "Falta el identificador del oficio.");
  const std::string what = f.text("What");
  if (what != "oficio" && what != "carpeta")
    return httpError(res, 400, "Qué abrir: oficio o carpeta.");
  auto d = current(res);
  if (!d) return;
  auto [letter, err] = d->letter(*id);
  if (err) return failed(res, err);
  // For a letter at a/b/x.pdf, «oficio» gives that file and «carpeta» gives a/b.
  const auto target = what == "oficio" ? letter.pdf : letter.pdf.parent_path();
  std::error_code ec;
  // This form of exists() reports through `ec` instead of throwing; a path that cannot be checked
  // counts as missing and gets the same 400.
  if (!std::filesystem::exists(target, ec))
    return httpError(
        res, 400,
        "Ya no está en la carpeta: «" + base::pathText(target) + "». Vuelve a descargar el aviso.");
  // Without a viewer or file manager the officer still learns where the file is.
  if (base::Error unopened = opts.openFolder(target)) {
    return httpError(res, 500,
                     std::string(what == "oficio" ? "No se pudo abrir el oficio"
                                                  : "No se pudo abrir la carpeta") +
                         " (" + unopened.message() + "). Está en: " + base::pathText(target));
  }
  okOut(res);
}

void historyRoute(Response& res) {
  auto d = current(res);
  if (!d) return;
  JsonWriter w;
  w.beginObject().key("runs").beginArray();
  for (const auto& r : d->history()) {
    w.beginObject();
    w.key("ID").value(r.id);
    w.key("Inicio").value(r.started);
    w.key("Fin").value(r.ended);
    w.key("Modo").value(r.mode);
    w.key("Programada").value(r.scheduled);
    w.key("DelDisco").value(r.fromDisk);
    w.key("Resultado").value(r.result);
    w.key("Problemas").value(r.problems);
    w.key("Avisos").value(r.notices);
    w.key("Oficios").value(r.letters);
    w.key("Coincidencias").value(r.matches);
    w.key("Cuentas").beginArray();
    for (const auto& a : r.accounts) w.value(a);
    w.endArray();
    w.endObject();
  }
  w.endArray().endObject();
  jsonOut(res, w);
}

void proofRoute(const Request& req, Response& res) {
  Body f(req);
  auto d = current(res);
  if (!d) return;
  auto [proof, err] = d->proof(f.text("Account"), f.text("Day"));
  if (err) return failed(res, err);
  JsonWriter w;
  w.beginObject();
  w.key("file").value(base::pathText(proof.file));
  w.key("header").beginArray();
  for (const auto& h : proof.header) w.value(h);
  w.endArray();
  // Each row is an array of its own: two rows of two cells come out as [["a","b"],["c","d"]].
  w.key("rows").beginArray();
  for (const auto& row : proof.rows) {
    w.beginArray();
    for (const auto& c : row) w.value(c);
    w.endArray();
  }
  w.endArray();
  w.endObject();
  jsonOut(res, w);
}

// Like every route of the API, these do not look at the method.
template <class H>
void every(httplib::Server& svr, const std::string& path, H h) {
  // Each registration stores its own copy of `h`, so a handler must be copyable. The library also
  // runs Get handlers for HEAD requests.
  svr.Get(path, h);
  svr.Post(path, h);
  svr.Put(path, h);
  svr.Delete(path, h);
  svr.Patch(path, h);
  svr.Options(path, h);
}

}  // namespace

void deskRoutes(httplib::Server& svr, std::shared_ptr<const RouteOptions> opts) {
  svr.Get("/bandeja.js", [](const Request&, Response& res) {
    res.set_content(std::string(embedded::deskJs()), "text/javascript; charset=utf-8");
  });
  svr.Get("/bandeja.css", [](const Request&, Response& res) {
    res.set_content(std::string(embedded::deskCss()), "text/css; charset=utf-8");
  });
  every(svr, "/api/bandeja/estado", [](const Request&, Response& res) { stateRoute(res); });
  every(svr, "/api/bandeja", [](const Request& req, Response& res) { listRoute(req, res); });
  every(svr, "/api/bandeja/buscar",
        [](const Request& req, Response& res) { searchRoute(req, res); });
  every(svr, "/api/bandeja/atender",
        [](const Request& req, Response& res) { attendRoute(req, res); });
  every(svr, "/api/bandeja/decidir",
        [](const Request& req, Response& res) { decideRoute(req, res); });
  // The captured shared_ptr keeps the options alive for as long as the server holds this handler.
  every(svr, "/api/bandeja/abrir",
        [opts](const Request& req, Response& res) { openRoute(*opts, req, res); });
  every(svr, "/api/bandeja/aviso", [](const Request&, Response& res) {
    auto d = current(res);
    if (!d) return;
    if (base::Error e = d->dismissNotice()) return failed(res, e);
    okOut(res);
  });
  every(svr, "/api/bandeja/historial", [](const Request&, Response& res) { historyRoute(res); });
  every(svr, "/api/bandeja/constancia",
        [](const Request& req, Response& res) { proofRoute(req, res); });
}

}  // namespace orvelo::app
