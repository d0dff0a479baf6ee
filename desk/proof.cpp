// «Constancia de revisión»: what one account's day held, from the runs to the letters still
// waiting, in the CSV form of the extracts.
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "desk/internal.hpp"
#include "ocr/ocr.hpp"
#include "sheet/sheet.hpp"

namespace orvelo::desk {

namespace {

// The order is the one in which add() in proof() fills a row, account and day first; a column
// moved here must move there too.
const std::vector<std::string> kProofColumns = {
    "Cuenta",    "Día",        "Sección", "Hora",  "Aviso", "No. de oficio",
    "Documento", "Qué ordena", "Estado",  "Quién", "Nota"};

// Takes HH:MM out of a local stamp: «2024-05-07 09:30:12» gives «09:30». A text shorter than 16
// characters, such as a bare day, gives an empty cell.
std::string hour(std::string_view stamp) {
  return stamp.size() >= 16 ? std::string(stamp.substr(11, 5)) : std::string();
}

// Any kind other than the three tested gets the last label, so a new kind of decision needs its
// own line here.
std::string_view section(std::string_view kind) {
  if (kind == "attend") return "Atendido";
  if (kind == "reopen") return "Reabierto";
  if (kind == "confirm") return "Coincidencia confirmada";
  return "Coincidencia descartada";
}

}  // namespace

// Collects the rows in a fixed order (runs, documents, decisions, letters pending) and then writes
// them twice, as CSV and as workbook, into the account's folder. A refusal comes before any row is
// built. The lock is held until both files are written, so other callers of the desk wait for the
// disk too.
base::Result<Proof> Desk::proof(std::string_view accountView, std::string_view dayView) {
  const std::string account(accountView), day(dayView);
  if (!isDay(day))
    return {{},
            base::Error::wrapping("La fecha «" + base::toValidUTF8(day.substr(0, 20)) +
                                      "» no es una fecha válida (AAAA-MM-DD).",
                                  errRefused)};
  // Both are YYYY-MM-DD, so text order is calendar order; this relies on isDay() having passed
  // first.
  if (day > localStamp(base::now()).substr(0, 10))
    return {{}, base::Error::wrapping("La fecha es posterior a hoy.", errRefused)};
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  if (d.broken) return {{}, d.broken};
  std::string folder;
  {
    Stmt f(d.db, "SELECT value FROM meta WHERE key = ?");
    f.with("folder:" + account);
    if (f.step()) folder = f.text(0);
  }
  if (folder.empty())
    return {{}, base::Error::wrapping("No hay registros de la cuenta indicada.", errRefused)};

  Proof p;
  p.header = kProofColumns;
  auto add = [&](std::string_view sec, std::string when, std::string aviso, std::string oficio,
                 std::string doc, std::string task, std::string state, std::string who,
                 std::string note) {
    p.rows.push_back({account, day, std::string(sec), std::move(when), std::move(aviso),
                      std::move(oficio), std::move(doc), std::move(task), std::move(state),
                      std::move(who), std::move(note)});
  };
  // «~» sorts after the space and the digits, so «2024-05-07 23:59:59» is below «2024-05-07~» and
  // «2024-05-08» is above it. From day up to dayEnd is thus the whole day, without date
  // arithmetic.
  const std::string dayEnd = day + "~";

  Stmt runs(d.db,
            "SELECT r.started, r.scheduled, r.result, r.problems, r.from_disk FROM runs r JOIN "
            "run_accounts ra ON ra.run = r.id WHERE ra.account = ?1 AND r.started >= ?2 AND "
            "r.started < ?3 ORDER BY r.started, r.id");
  runs.with(account, day, dayEnd);
  // The row count before a section tells afterwards whether its query gave anything; if not, one
  // row says so, and the reader sees an empty section instead of a missing one.
  size_t before = p.rows.size();
  while (runs.step()) {
    add(runs.integer(1) ? "Ejecución programada" : "Ejecución", hour(runs.text(0)), "", "", "", "",
        runs.text(2), "", runs.text(3));
  }
  if (p.rows.size() == before)
    add("Ejecución", "", "", "", "", "", "Sin ejecuciones este día", "", "");

  Stmt docs(d.db,
            "SELECT d.first_seen, n.title, d.name, d.state, coalesce(l.number, ''), l.action, "
            "l.kind FROM documents d JOIN notices n ON n.id = d.notice LEFT JOIN letters l ON "
            "l.account = n.account AND l.notice_id = n.notice_id AND l.document = d.name WHERE "
            "n.account = ?1 AND d.first_seen >= ?2 AND d.first_seen < ?3 ORDER BY "
            "d.first_seen, d.id");
  docs.with(account, day, dayEnd);
  before = p.rows.size();
  while (docs.step()) {
    // A document without a letter survives the LEFT JOIN with a null action; it is listed with no
    // task.
    std::string task =
        docs.isNull(5) ? std::string() : std::string(letterTask(docs.text(5), docs.text(6)));
    add("Recibido", hour(docs.text(0)), docs.text(1), docs.text(4), docs.text(2), task,
        docs.text(3), "", "");
  }
  if (p.rows.size() == before) add("Recibido", "", "", "", "", "", "Sin avisos nuevos", "", "");

  Stmt decisions(d.db,
                 "SELECT dc.at, dc.kind, dc.subject, dc.note, dc.who, coalesce(l.number, ''), "
                 "coalesce(n.title, ''), coalesce(l.document, ''), l.action, l.kind FROM "
                 "decisions dc LEFT JOIN letters l ON l.account = dc.account AND l.path = "
                 "dc.letter_path LEFT JOIN notices n ON n.account = l.account AND n.notice_id = "
                 "l.notice_id WHERE dc.account = ?1 AND dc.at >= ?2 AND dc.at < ?3 ORDER BY "
                 "dc.at, dc.rowid");
  decisions.with(account, day, dayEnd);
  while (decisions.step()) {
    const std::string kind = decisions.text(1);
    std::string task = decisions.isNull(8)
                           ? std::string()
                           : std::string(letterTask(decisions.text(8), decisions.text(9)));
    // For a match the subject goes into the state column; attending and reopening leave that
    // column empty.
    std::string state = kind == "confirm" || kind == "dismiss" ? decisions.text(2) : "";
    add(section(kind), hour(decisions.text(0)), decisions.text(6), decisions.text(5),
        decisions.text(7), task, state, decisions.text(4), decisions.text(3));
  }

  // Still waiting when the day ended: arrived by then, and not attended by then.
  Stmt pending(d.db,
               "SELECT l.arrived, coalesce(n.title, ''), l.number, l.document, l.action, l.kind "
               "FROM letters l LEFT JOIN notices n ON n.account = l.account AND n.notice_id = "
               "l.notice_id WHERE l.account = ?1 AND l.arrived < ?3 AND coalesce((SELECT kind "
               "FROM decisions WHERE account = l.account AND letter_path = l.path AND kind IN "
               "('attend', 'reopen') AND at < ?3 ORDER BY at DESC, rowid DESC LIMIT 1), '') <> "
               "'attend' ORDER BY l.arrived, l.id");
  // The state is taken from the decisions made up to the day's end, not from the letter's current
  // flag, so a past day keeps its answer. A letter attended on the 7th and reopened on the 9th is
  // absent for the 8th and listed for the 9th. With no such decision, coalesce gives an empty kind
  // and the letter is pending. The statement uses ?1 and ?3; day is bound to keep dayEnd third.
  pending.with(account, day, dayEnd);
  before = p.rows.size();
  while (pending.step()) {
    // The whole arrival stamp, not just the hour, because the letter may have come on an earlier
    // day.
    add("Pendiente", pending.text(0), pending.text(1), pending.text(2), pending.text(3),
        std::string(letterTask(pending.text(4), pending.text(5))), "Pendiente", "", "");
  }
  if (p.rows.size() == before)
    add("Pendiente", "", "", "", "", "", "Ningún oficio pendiente", "", "");

  // The name depends on the day alone, so asking again for the same day aims at the same file.
  p.file =
      base::pathFromText(folder) / base::pathFromText("Constancia de revisión " + day + ".csv");
  if (base::Error e = ocr::writeCSVAll(p.file, p.header, p.rows))
    return {std::move(p), base::wrap("no se pudo guardar la constancia", e)};
  // The same rows as a workbook, what the supervisor opens in a spreadsheet.
  sheet::Table book{"Constancia", p.header, {}};
  for (const auto& row : p.rows) book.rows.emplace_back(row.begin(), row.end());
  // The extension is changed on a copy, and p.file keeps naming the CSV. A failure here comes
  // after the CSV was saved, and the rows still go back with the error.
  if (base::Error e =
          sheet::writeWorkbook(std::filesystem::path(p.file).replace_extension(".xlsx"), book))
    return {std::move(p), base::wrap("no se pudo guardar la constancia en XLSX", e)};
  return {std::move(p), {}};
}

}  // namespace orvelo::desk
