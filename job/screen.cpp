#include "job/screen.hpp"

#include <map>
#include <mutex>

#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "job/job.hpp"
#include "job/layout.hpp"
#include "store/store.hpp"

namespace orvelo::job {

namespace fs = std::filesystem;

namespace {

// Guards `last` only, for short steps; /api/state may take it with store.mu held, so nothing
// else is ever taken under it.
std::mutex lastMu;
std::map<std::string, screening::ScreenResult> last;

}  // namespace

screening::ScreenResult screenAndRecord(const std::string& accountID,
                                        const screening::ScreenInput& in) {
  screening::ScreenResult r = screening::screenAccount(in);
  // The page shows the counts; the match list, which may run to thousands of homonyms, goes
  // to the run's report and is not kept for the life of the process.
  screening::ScreenResult kept = r;
  kept.matches.clear();
  std::lock_guard lock(lastMu);
  last[accountID] = std::move(kept);
  return r;
}

std::optional<screening::ScreenResult> lastScreening(const std::string& accountID) {
  std::lock_guard lock(lastMu);
  auto it = last.find(accountID);
  if (it == last.end()) return std::nullopt;
  return it->second;
}

base::Result<screening::ScreenResult> screenNow(store::Store& store, const std::string& accountID) {
  screening::ScreenInput in;
  fs::path destination;
  {
    std::lock_guard lock(store.mu);
    for (const auto& a : store.Cfg.Accounts) {
      if (a->ID != accountID) continue;
      if (a->Cartera.empty()) return {{}, base::Error("La cuenta no tiene cartera de clientes.")};
      destination = base::pathFromText(store.Cfg.Folder);
      in.accountFolder = accountFolder(destination, a->Name);
      in.customerFile = base::pathFromText(a->Cartera);
      break;
    }
  }
  if (in.customerFile.empty()) return {{}, base::Error("La cuenta no existe.")};
  // The matches file is not written through a link planted in place of the account folder.
  if (base::Error err = base::refuseLinks(destination, in.accountFolder)) return {{}, err};
  in.now = base::now();
  return {screenAndRecord(accountID, in), {}};
}

}  // namespace orvelo::job
