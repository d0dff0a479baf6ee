#include "job/screen.hpp"

#include <atomic>
#include <string_view>
#include <system_error>

#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "desk/desk.hpp"
#include "job/job.hpp"
#include "job/layout.hpp"
#include "job/status.hpp"
#include "store/store.hpp"

namespace orvelo::job {

namespace fs = std::filesystem;

namespace {

using screening::Level;

std::atomic<bool> stopAsked{false};
const std::filesystem::path kAccumulated =
    base::pathFromText("Extracto de oficios (acumulado).csv");
constexpr std::string_view kNothingRead =
    "Aún no se ha leído ningún oficio de esta cuenta, así que no hay personas con quién cruzar "
    "la cartera. Marca «Extraer datos de los oficios» y pulsa «Descargar avisos nuevos»: Orvelo "
    "leerá también los oficios que ya estaban descargados.";

int64_t count(const screening::ScreenResult& r, Level level) {
  return r.counts[static_cast<size_t>(level)];
}

}  // namespace

screening::ScreenResult screenAndRecord(store::Store& store, const std::string& accountID,
                                        const screening::ScreenInput& in) {
  screening::ScreenInput asked = in;
  stopAsked = false;
  asked.stopped = [] { return stopAsked.load(); };
  screening::ScreenResult r = screening::screenAccount(asked);
  // A screening stopped half way says nothing of the file: the last one stays on record.
  if (r.stopped) return r;
  // The page shows the counts; the match list, which may run to thousands of homonyms, goes
  // to the run's report only.
  store::Cruce kept{count(r, Level::Exacta),
                    count(r, Level::Probable),
                    count(r, Level::Homonimo),
                    base::pathText(r.file),
                    r.summary,
                    r.problem};
  base::ignoreError(store.update([&](store::Config& c) {
    store::Account* a = store::findAccount(c, accountID);
    if (!a || base::pathFromText(a->Cartera) != in.customerFile) return false;
    // A screening that wrote no file leaves the figures of the last one that did, with its
    // warning beside them: the officer still sees what was found and where.
    if (r.file.empty() && !r.problem.empty() && a->UltimoCruce &&
        !a->UltimoCruce->Archivo.empty()) {
      a->UltimoCruce->Problema = r.problem;
    } else {
      a->UltimoCruce = std::move(kept);
    }
    return true;
  }));
  return r;
}

std::optional<screening::ScreenResult> lastScreening(const store::Account& account) {
  if (!account.UltimoCruce) return std::nullopt;
  const store::Cruce& c = *account.UltimoCruce;
  screening::ScreenResult r;
  // The order must follow the numeric values of Level, by which count() picks each figure when the
  // record is made.
  r.counts = {c.Exactas, c.Probables, c.Homonimos};
  r.file = base::pathFromText(c.Archivo);
  r.summary = c.Resumen;
  r.problem = c.Problema;
  return r;
}

base::Result<screening::ScreenResult> screenNow(store::Store& store, const std::string& accountID) {
  screening::ScreenInput in;
  const store::Config cfg = store.config();
  const store::Account* a = store::findAccount(cfg, accountID);
  if (!a) return {{}, base::Error("La cuenta no existe.")};
  if (a->Cartera.empty()) return {{}, base::Error("La cuenta no tiene cartera de clientes.")};
  const fs::path destination = base::pathFromText(cfg.Folder);
  in.accountFolder = accountFolder(destination, a->Name);
  in.customerFile = base::pathFromText(a->Cartera);
  // Without a letter read there is nobody to screen the customers against: the officer is
  // told why and how to get the letters read, not handed a count of customers.
  std::error_code ec;
  if (!fs::exists(in.accountFolder / kAccumulated, ec) && !ec)
    return {{}, base::Error(std::string(kNothingRead))};
  // The matches file is not written through a link planted in place of the account folder.
  if (base::Error err = base::refuseLinks(destination, in.accountFolder)) return {{}, err};
  in.now = base::now();
  // Outside a job the page's phase line is free to show how far the reading is.
  auto showPhase = [](const std::string& text) {
    setStatus([&](Status& s) {
      if (!s.Running) s.Phase = text;
    });
  };
  in.progress = [&](int64_t done, int64_t total) {
    showPhase(screening::screeningPhase(done, total));
  };
  screening::ScreenResult r = screenAndRecord(store, accountID, in);
  showPhase("");
  desk::afterScreening(in.accountFolder);
  return {std::move(r), {}};
}

base::Result<fs::path> matchesFile(const store::Store& store, const std::string& accountID) {
  fs::path folder, file;
  const bool known = store.read([&](const store::Config& c) {
    const store::Account* acc = store::findAccount(c, accountID);
    if (!acc) return false;
    folder = accountFolder(base::pathFromText(c.Folder), acc->Name);
    if (acc->UltimoCruce) file = base::pathFromText(acc->UltimoCruce->Archivo);
    return true;
  });
  if (!known) return {{}, base::Error("La cuenta no existe.")};
  // Only a file of the account's own folder: the record is read from a file the user can
  // edit, and must not open anything else.
  if (file.empty() || file.parent_path() != folder ||
      !base::pathText(file.filename()).starts_with("Coincidencias ")) {
    return {{}, base::Error("Esta cuenta aún no tiene un archivo de coincidencias.")};
  }
  std::error_code ec;
  if (fs::path book = fs::path(file).replace_extension(".xlsx"); fs::exists(book, ec))
    return {std::move(book), {}};
  if (!fs::exists(file, ec)) {
    return {{},
            base::Error("Ya no está en la carpeta: «" + base::pathText(file.filename()) +
                        "». Pulsa «Cruzar ahora» para escribirlo de nuevo.")};
  }
  return {std::move(file), {}};
}

void stopScreenings() { stopAsked = true; }

}  // namespace orvelo::job
