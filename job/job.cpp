#include "job/job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "archive/archive.hpp"
#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "desk/desk.hpp"
#include "download_log/download_log.hpp"
#include "job/layout.hpp"
#include "job/screen.hpp"
#include "job/status.hpp"
#include "ocr/ocr.hpp"
#include "plan/plan.hpp"
#include "portal/portal.hpp"
#include "store/store.hpp"

namespace orvelo::job {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

constexpr size_t kMaxKnownIDs = 3000;
constexpr base::milliseconds kPauseAfterDocument{400};

const std::string kIncomplete = "Incompleto (el portal entregó el archivo cortado)";

chr::year_month_day today() {
  base::LocalTime t = base::localTime(base::now());
  return chr::year_month_day{chr::year{t.year}, chr::month{static_cast<unsigned>(t.month)},
                             chr::day{static_cast<unsigned>(t.day)}};
}

std::string isoText(chr::year_month_day d) {
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

// A strict YYYY-MM-DD reading: four, two and two ASCII digits naming a real day.
std::optional<chr::year_month_day> parseISODate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto number = [&](size_t from, size_t len) {
    int v = 0;
    for (size_t i = from; i < from + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  chr::year_month_day ymd{chr::year{y}, chr::month{static_cast<unsigned>(m)},
                          chr::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string sinceFrom(std::string_view lastRun) {
  if (auto last = parseISODate(lastRun)) return isoText(chr::sys_days(*last) - chr::days(3));
  return isoText(chr::sys_days(today()) - chr::days(7));
}

std::string runStamp() {
  base::LocalTime t = base::localTime(base::now());
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}{:02d}", t.year, t.month, t.day, t.hour, t.minute);
}

// The CASFIM as the settings keep it: its ASCII digits, without leading zeros.
std::string casfimDigits(std::string_view shown) {
  std::string digits;
  for (char c : shown) {
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  return digits;
}

void addLog(std::string line) {
  setStatus([&](Status& s) { logLine(s, std::move(line)); });
}

// The hooks of the end of a run (setAfterRun). The program itself answers a click on the
// notification: the hand-over opens the page of this instance, or a fresh instance starts
// when this one has ended meanwhile.
notify::AfterRun afterRunHooks GUARDED_BY(statusMu){
    {{}, [](std::string_view stored) { return store::decryptPass(stored); }},
    {[] { base::ignoreError(base::startDetached(base::executablePath(), {}, {})); },
     [](std::string line) { addLog(std::move(line)); }}};

notify::AfterRun currentAfterRun() {
  base::MutexLock lock(statusMu);
  return afterRunHooks;
}

// One run over the requested accounts. Everything here belongs to the job's thread; the
// store and the status are touched only through short locked steps.
class Run {
 public:
  Run(store::Store& store, const std::string& portalBase, const RunRequest& request)
      : store_(store),
        portalBase_(portalBase),
        request_(request),
        startedAt_(base::now()),
        started_(base::localTime(startedAt_)) {}

  void accounts() {
    const auto count = static_cast<int64_t>(request_.IDs.size());
    setStatus([&](Status& s) { s.Accounts = count; });
    for (size_t i = 0; i < request_.IDs.size(); ++i) {
      if (stop_ || !outage_.empty()) break;
      setStatus([&](Status& s) {
        s.AccountsDone = static_cast<int64_t>(i);
        s.DoneBefore = s.Done;
        s.TotalBefore = s.Total;
      });
      account(i + 1, request_.IDs[i]);
    }
    setStatus([&](Status& s) { s.AccountsDone = count; });
  }

  std::string result() const {
    std::string r = fmt::format("Listo: {} documento(s) descargado(s)", downloaded_);
    if (existed_ > 0) r += fmt::format(", {} ya existían", existed_);
    if (failed_ > 0)
      r += fmt::format(", {} con error (vuelve a ejecutar para reintentar)", failed_);
    if (request_.Extract && extracted_ > 0) {
      r += fmt::format(". Se extrajeron {} registro(s) de los oficios (ver «Extracto de oficios»)",
                       extracted_);
    }
    if (!outage_.empty()) {
      r = fmt::format(
          "Se detuvo la descarga: el portal de la CNBV no está disponible. Lo que ya se "
          "descargó ({} documento(s)) se conservó; vuelve a intentar más tarde",
          downloaded_);
    }
    if (std::string matches = screening::resultFragment(matched_); !matches.empty()) {
      r += "; " + matches;
    }
    return r + ".";
  }

  // What the run brought, for the notification and the e-mail report.
  notify::RunReport report(const std::string& result) const {
    notify::RunReport r;
    r.Scheduled = request_.Scheduled;
    r.Started = started_;
    r.Accounts = reports_;
    if (!outage_.empty()) r.Problems.push_back(outage_);
    r.Result = result;
    return r;
  }

  // What the officer's desk keeps of the run.
  desk::RunRecord deskRecord(const std::string& result, const std::string& problems) const {
    return {startedAt_, base::now(), request_.Mode, request_.Scheduled,
            result,     problems,    deskAccounts_};
  }

  std::string problems() const {
    std::string out;
    for (size_t i = 0; i < problems_.size(); ++i) {
      if (i > 0) out += '\n';
      out += problems_[i];
    }
    return out;
  }

 private:
  // What the job copies out of an account record when its turn comes. Its changes go back
  // to the store by ID.
  struct Turn {
    std::string id, name, user, passEnc, cartera, lastRun;
    std::vector<std::string> knownIDs;
    fs::path folder;    // the account folder
    std::string stamp;  // the run stamp of the account's files; empty before the listing
    std::string label;
    std::vector<download_log::DownloadRow> rows;
    fs::path destination;
    // The earliest date of a notice of this turn that is not yet whole, and whether one
    // without a date is among them: LastRun must not pass them, or the next run's search
    // would begin after them.
    std::optional<chr::year_month_day> earliestUnfinished;
    bool unfinishedUndated = false;
    // Reads the letters while the documents still arrive; only in a run that extracts.
    ocr::BackgroundReader* reader = nullptr;
    notify::AccountReport report;
  };

  // A problem line of the run, also kept with the account's report.
  void problem(Turn& t, std::string text) {
    problems_.push_back(t.name + ": " + text);
    t.report.Problems.push_back(std::move(text));
  }

  // A document's log line: in a run over several accounts it names its account after the
  // symbol, since the same document names recur from one entity to the next.
  void docLog(const Turn& t, std::string line) const {
    if (request_.IDs.size() > 1) {
      const size_t space = line.find(' ');
      if (space != std::string::npos) line.insert(space + 1, t.name + ": ");
    }
    addLog(std::move(line));
  }

  void phase(const Turn& t, const std::string& text) {
    std::string p = t.label + ": " + text;
    setStatus([&](Status& s) { s.Phase = std::move(p); });
  }

  // Whether the portal itself is down. Once it has been found down, it stays so for the
  // rest of the run without asking again.
  bool portalDown(portal::Portal& session) {
    if (!outage_.empty()) return true;
    std::string message = session.Down();
    if (message.empty()) return false;
    outage_ = message;
    setStatus([&](Status& s) {
      logLine(s, "⚠ " + message);
      s.Down = message;
    });
    return true;
  }

  // A failed sign-in or listing: reported for this account unless the portal is down, in
  // which case the run ends (the outage is known now) without a word about the account.
  // Returns whether it was reported.
  bool accountFailed(portal::Portal& session, Turn& t, const base::Error& err) {
    if (!base::errorIs(err, portal::errBadLogin) && portalDown(session)) return false;
    problem(t, err.message());
    addLog("✖ " + t.name + ": " + err.message());
    return true;
  }

  bool pickUp(const std::string& id, size_t position, Turn& t) {
    std::optional<store::Account> account;
    std::string destination;
    store_.read([&](const store::Config& c) {
      if (const store::Account* a = store::findAccount(c, id)) account = *a;
      destination = c.Folder;
    });
    if (!account) return false;
    t.id = id;
    t.name = std::move(account->Name);
    t.user = std::move(account->User);
    t.passEnc = std::move(account->PassEnc);
    t.knownIDs = std::move(account->KnownIDs);
    t.cartera = std::move(account->Cartera);
    t.lastRun = std::move(account->LastRun);
    t.destination = base::pathFromText(destination);
    t.folder = accountFolder(t.destination, t.name);
    t.label = request_.IDs.size() == 1
                  ? t.name
                  : fmt::format("[{}/{}] {}", position, request_.IDs.size(), t.name);
    return true;
  }

  void account(size_t position, const std::string& id) {
    Turn t;
    if (!pickUp(id, position, t)) return;
    t.report.Name = t.name;
    turn(t);
    deskAccounts_.push_back({base::pathText(t.folder.filename()), t.folder, t.stamp});
    reports_.push_back(std::move(t.report));
  }

  void turn(Turn& t) {
    // Pages the portal client keeps for diagnosis are not written through a planted link.
    const fs::path diagnostics = t.folder / "_diagnostico";
    portal::Portal session = portal::NewPortal(
        portalBase_, t.user, store::decryptPass(t.passEnc),
        base::refuseLinks(t.destination, diagnostics) ? "" : base::pathText(diagnostics));
    phase(t, "Iniciando sesión…");
    if (base::Error err = session.Login()) {
      setLastFailedLoginAccount(t.name);
      t.report.LoginFailed = accountFailed(session, t, err);
      if (t.report.LoginFailed) recordSignIn(t.id, err.message());
      return;
    }
    recordSignIn(t.id, "");
    signedIn(session, t);

    const std::string since = request_.Since.empty() ? sinceFrom(t.lastRun) : request_.Since;
    std::set<std::string> skip;
    if (request_.Mode == "nuevos") skip.insert(t.knownIDs.begin(), t.knownIDs.end());

    auto [notices, err] =
        session.FindNotices(since, skip, [&](const std::string& text) { phase(t, text); });
    if (err) {
      accountFailed(session, t, err);
      return;
    }
    int64_t documents = 0;
    for (const portal::Notice& n : notices) documents += static_cast<int64_t>(n.Files.size());
    setStatus([&](Status& s) {
      s.Total += documents;
      if (documents == 0) logLine(s, "• " + t.name + ": no hay avisos nuevos");
    });

    t.stamp = runStamp();
    const std::string& stamp = t.stamp;
    {
      // Gone with the account's turn: nothing of it reads on once the turn is over.
      std::optional<ocr::BackgroundReader> reader;
      if (request_.Extract) t.reader = &reader.emplace(t.folder);
      for (const portal::Notice& n : notices) {
        if (stop_) break;
        notice(session, t, n);
      }
      if (reader) reader->finish();
      t.reader = nullptr;
    }

    // Letters already on disk that were never read (downloaded while extraction was off)
    // are read in this run too.
    std::vector<download_log::DownloadRow> earlier;
    if (request_.Extract) earlier = ocr::unreadEarlierLetters(t.folder, t.rows);
    // The extracts and the log go into the account folder: not when it has been turned
    // into a link to somewhere else.
    if (!t.rows.empty() || !earlier.empty()) {
      if (base::Error refused = base::makeRealDirs(t.destination, t.folder)) {
        problem(t, refused.message());
      } else {
        if (request_.Extract) {
          bool written = extract(t, stamp, std::move(earlier));
          if (written) persons(t, stamp);
          if (!t.cartera.empty()) screen(t);
        }
        if (!t.rows.empty()) {
          if (base::Error unsaved = download_log::writeCSV(
                  t.folder / base::pathFromText("Bitacora " + stamp + ".csv"), t.rows))
            problem(t, unsaved.message());
        }
      }
    }

    std::optional<std::string> lastRun = nextLastRun(t);
    base::ignoreError(store_.update([&](store::Config& c) {
      store::Account* a = store::findAccount(c, t.id);
      if (!a) return false;
      auto& known = a->KnownIDs;
      if (known.size() > kMaxKnownIDs) known.erase(known.begin(), known.end() - kMaxKnownIDs);
      if (lastRun) a->LastRun = *lastRun;
      return true;
    }));
  }

  // The LastRun this turn leaves: today, held back to the date of the earliest notice not
  // yet whole so that the next search (from LastRun minus three days) still lists it; no
  // change after an outage or when such a notice has no date to hold back to.
  std::optional<std::string> nextLastRun(const Turn& t) const {
    if (!outage_.empty() || t.unfinishedUndated) return std::nullopt;
    chr::year_month_day date = today();
    if (t.earliestUnfinished && chr::sys_days(*t.earliestUnfinished) < chr::sys_days(date)) {
      date = *t.earliestUnfinished;
    }
    return isoText(date);
  }

  void unfinished(Turn& t, const portal::Notice& n) {
    auto date = parseISODate(n.Date);
    if (!date) {
      t.unfinishedUndated = true;
    } else if (!t.earliestUnfinished ||
               chr::sys_days(*date) < chr::sys_days(*t.earliestUnfinished)) {
      t.earliestUnfinished = date;
    }
  }

  void signedIn(portal::Portal& session, const Turn& t) {
    std::string casfim = casfimDigits(session.Casfim);
    base::ignoreError(store_.update([&](store::Config& c) {
      store::Account* a = store::findAccount(c, t.id);
      if (!a) return false;
      if (!session.Casfim.empty()) {
        a->Casfim = casfim;
        a->Razon = session.RazonSocial;
      }
      return true;
    }));
    if (session.Casfim.empty()) {
      addLog("✔ " + t.name + ": sesión iniciada");
    } else {
      addLog(fmt::format("✔ {}: sesión iniciada ({}, CASFIM {})", t.name,
                         session.RazonSocial.empty() ? "empresa" : session.RazonSocial, casfim));
    }
  }

  void notice(portal::Portal& session, Turn& t, const portal::Notice& n) {
    fs::path folder = t.folder / base::pathFromText(noticeFolderName(n.Date, n.Title, n.ID));
    std::set<std::string> used;
    bool complete = true, arrived = false;
    for (const portal::File& f : n.Files) {
      fs::path target = folder / base::pathFromText(documentName(used, f.Name) + ".pdf");

      phase(t, "Descargando " + f.Name);
      std::string state;
      fs::path recorded;
      auto failed = [&](const base::Error& err) {
        state = "ERROR: " + err.message();
        docLog(t, "✖ " + f.Name + ": " + err.message());
        ++failed_;
        complete = false;
      };
      // Nothing is fetched into a folder that someone turned into a link to elsewhere.
      if (base::Error refused = base::makeRealDirs(t.destination, folder)) {
        recorded = target;
        failed(refused);
      } else if (recorded = existingDownload(target); !recorded.empty()) {
        state = "Ya existía";
        ++existed_;
      } else {
        recorded = target;
        base::Error err = portal::downloadRetry(session, f.URL, target);
        if (!err) {
          docLog(t, "✔ " + f.Name);
          state = "Descargado";
          ++downloaded_;
          base::sleepFor(kPauseAfterDocument);
        } else if (base::errorIs(err, portal::errIncomplete)) {
          docLog(t, "⚠ " + f.Name +
                        ": llegó incompleto tras 3 intentos; se conserva lo que se pudo leer");
          state = kIncomplete;
          ++downloaded_;
          ++failed_;
          complete = false;
          base::sleepFor(kPauseAfterDocument);
        } else if (portalDown(session)) {
          stop_ = true;
          return;
        } else {
          failed(err);
        }
      }

      std::vector<download_log::DownloadRow> extra;
      if (!state.starts_with("ERROR")) {
        auto fin = archive::finalizeArchive(recorded, {n.Date, n.Title, n.ID, f.Name});
        recorded = fin.path;
        extra = std::move(fin.rows);
        if (!fin.message.empty()) docLog(t, fin.message);
        // An archive that did not come apart whole has letters missing: the document
        // failed, whatever its download said, and the notice must come back.
        if (fin.err) {
          if (base::errorIs(fin.err, archive::errArchiveTooLarge)) {
            problem(t, f.Name + ": " + fin.err.message());
          }
          if (state == "Ya existía") --existed_;  // counted once, as the error it now is
          if (state != kIncomplete) failed(fin.err);
        }
      }
      if (state != "Ya existía") t.report.Documents.push_back({n.Title, f.Name, state});
      if (state == "Descargado" || state == kIncomplete) arrived = true;
      t.rows.push_back({n.Date, n.Title, n.ID, f.Name, base::pathText(recorded), state, ""});
      t.rows.insert(t.rows.end(), std::make_move_iterator(extra.begin()),
                    std::make_move_iterator(extra.end()));
      if (t.reader) t.reader->offer(t.rows);
      setStatus([](Status& s) { ++s.Done; });
    }
    if (arrived) ++t.report.NewNotices;
    if (!complete) {
      unfinished(t, n);
      return;
    }
    base::ignoreError(store_.update([&](store::Config& c) {
      store::Account* a = store::findAccount(c, t.id);
      if (!a) return false;
      auto& known = a->KnownIDs;
      if (std::find(known.begin(), known.end(), n.ID) != known.end()) return false;
      known.push_back(n.ID);
      return true;
    }));
  }

  // Reads this turn's letters and `earlier` ones; answers whether the run extract was written.
  bool extract(Turn& t, const std::string& stamp, std::vector<download_log::DownloadRow> earlier) {
    base::Reporter reporter{
        [&](const std::string& text) { phase(t, text); },
        [](int64_t total, int64_t done) {
          setStatus([&](Status& s) {
            s.Total += total;
            s.Done += done;
          });
        },
        [&](const std::string& line) { docLog(t, line); },
    };
    if (!earlier.empty()) {
      addLog(fmt::format("• {}: {}", t.name,
                         earlier.size() == 1
                             ? std::string("se lee también 1 oficio ya descargado que no se había "
                                           "leído")
                             : fmt::format("se leen también {} oficios ya descargados que no se "
                                           "habían leído",
                                           earlier.size())));
    }
    // The earlier letters are read with the turn's own, but the download log of this run
    // lists only what this run handled.
    const size_t own = t.rows.size();
    std::vector<download_log::DownloadRow> rows = std::move(t.rows);
    rows.insert(rows.end(), std::make_move_iterator(earlier.begin()),
                std::make_move_iterator(earlier.end()));
    auto r = ocr::extractRows(t.folder, stamp, rows, reporter);
    rows.resize(own);
    t.rows = std::move(rows);
    if (r.written) extracted_ += r.count;
    if (!r.problem.empty()) problem(t, r.problem);
    return r.written;
  }

  // The persons of this run's letters, read back from the run extract just written.
  void persons(Turn& t, const std::string& stamp) {
    fs::path file = t.folder / base::pathFromText("Extracto de oficios " + stamp + ".csv");
    auto [entries, err] = screening::readExtract(file);
    if (err) return;
    for (const auto& e : entries)
      t.report.Persons.push_back({e.nombre, e.accion, e.oficio, e.rfc, e.curp});
    t.report.Attachments.push_back(file);
  }

  // The account's customers against its accumulated extract. Its failure is a problem line
  // of the run and nothing more: the downloads and the extracts are already in place.
  void screen(Turn& t) {
    phase(t, screening::screeningPhase(0, 0));
    screening::ScreenInput in{t.folder, base::pathFromText(t.cartera), base::now()};
    in.progress = [&](int64_t done, int64_t total) {
      phase(t, screening::screeningPhase(done, total));
    };
    screening::ScreenResult r = screenAndRecord(store_, t.id, in);
    if (!r.problem.empty()) problem(t, r.problem);
    // The sentence points at «Coincidencias» files: only at those that were written.
    if (!r.file.empty()) matched_ += r.total();
    // The report names the matches of this very screening, also when its file could not be
    // written: the e-mail then still carries them.
    for (const screening::NamedMatch& m : r.matches)
      t.report.Matches.push_back(
          {std::string(screening::levelText(m.level)), m.customer, m.person, m.task});
    t.report.MoreMatches = static_cast<size_t>(r.total()) - r.matches.size();
    if (!r.file.empty()) t.report.Attachments.push_back(r.file);
  }

  store::Store& store_;
  const std::string& portalBase_;
  const RunRequest& request_;
  int64_t downloaded_ = 0, existed_ = 0, failed_ = 0, extracted_ = 0;
  int64_t matched_ = 0;  // screening matches over every account
  std::vector<std::string> problems_;
  base::TimePoint startedAt_;
  base::LocalTime started_;
  std::vector<notify::AccountReport> reports_;
  std::vector<desk::RunAccount> deskAccounts_;
  bool stop_ = false;
  std::string outage_;
};

// Clears the running flag on every way out of the job, so the page never waits forever.
struct FinishGuard {
  ~FinishGuard() {
    setStatus([](Status& s) {
      s.Running = false;
      s.Phase.clear();
    });
  }
};

}  // namespace

std::string defaultSince(const store::Account& account) { return sinceFrom(account.LastRun); }

void setAfterRun(notify::AfterRun hooks) {
  base::MutexLock lock(statusMu);
  afterRunHooks = std::move(hooks);
}

void runJob(store::Store& store, const std::string& portalBase, const RunRequest& request) {
  FinishGuard finish;
  Run run(store, portalBase, request);
  run.accounts();
  std::string result = run.result(), problems = run.problems();

  const plan::Programa plan = store.read([](const store::Config& c) { return c.Programa; });
  // Telling the officer never turns the run into a failure: what went wrong is one more
  // problem line.
  const notify::RunReport report = run.report(result);
  if (plan.Mail.On && notify::worthTelling(report)) {
    setStatus([](Status& s) { s.Phase = "Enviando el informe por correo…"; });
  }
  for (const std::string& line : notify::afterRun(report, plan, currentAfterRun())) {
    problems += (problems.empty() ? "" : "\n") + line;
  }
  if (request.Scheduled) {
    base::ignoreError(store.update([&](store::Config& c) {
      c.Programa.LastRun = plan::formatLocal(report.Started);
      c.Programa.LastResult = problems.empty() ? result : result + "\n" + problems;
    }));
  }
  // The desk shows the run's letters by the time the page learns that it ended.
  if (desk::active()) {
    setStatus([](Status& s) { s.Phase = "Actualizando la bandeja…"; });
    desk::afterRun(run.deskRecord(result, problems));
  }
  setStatus([&](Status& s) {
    s.Result = std::move(result);
    s.Error = std::move(problems);
  });
}

void startJob(store::Store& store, std::string portalBase, RunRequest request) {
  std::thread([&store, base = std::move(portalBase), req = std::move(request)] {
    runJob(store, base, req);
  }).detach();
}

std::string startRun(store::Store& store, std::string portalBase, RunRequest request) {
  if (!claimRun()) return "Ya hay una descarga en curso";
  // The page's switch starts as the officer left it at the last run.
  if (!request.Scheduled) {
    base::ignoreError(store.update([&](store::Config& c) { c.Extract = request.Extract; }));
  }
  startJob(store, std::move(portalBase), std::move(request));
  return "";
}

std::string startScheduledRun(store::Store& store, std::string portalBase) {
  RunRequest run;
  run.Mode = "nuevos";
  run.Scheduled = true;
  const bool on = store.read([&](const store::Config& c) {
    run.IDs = plan::runAccounts(c.Programa, store::accountIDs(c));
    run.Extract = c.Programa.Extract;
    return c.Programa.On;
  });
  // A registration left behind by a plan since turned off downloads nothing.
  if (!on) return "La descarga programada está desactivada";
  return startRun(store, std::move(portalBase), std::move(run));
}

}  // namespace orvelo::job
