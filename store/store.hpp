// The settings store: config.json in the per-user data folder, with every portal password
// protected for the current user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/thread_safety.hpp"
#include "plan/plan.hpp"

namespace orvelo::store {

// What the last screening of an account's customers found, kept so that the page shows it
// after a restart (a scheduled run screens in a process of its own). Plain values, so that
// the store needs nothing of the screening.
struct Cruce {
  int64_t Exactas = 0;
  int64_t Probables = 0;
  int64_t Homonimos = 0;
  std::string Archivo;   // the matches file written; empty when none
  std::string Resumen;   // the one line the page shows for the customer file
  std::string Problema;  // empty, or why the screening could not be done

  bool operator==(const Cruce&) const = default;
};

struct Account {
  std::string ID;                     // 12 lower-case hexadecimal digits
  std::string Name;                   // trimmed; names the account folder
  std::string User;                   // trimmed
  std::string PassEnc;                // protected password, Base64; empty when protection failed
  std::vector<std::string> KnownIDs;  // notices whose documents all arrived, oldest first
  std::string LastRun;                // YYYY-MM-DD, empty = never
  std::string Casfim;                 // digits without leading zeros, may be empty
  std::string Razon;                  // legal name, may be empty
  std::string Cartera;                // the customer file screened after each extraction
  std::optional<Cruce> UltimoCruce;   // the last screening of Cartera; none once it changes
};

struct Config {
  std::string Folder;  // destination of all downloads; never empty after loading
  bool Extract = false;
  std::vector<Account> Accounts;  // in the order they were added
  plan::Programa Programa;        // scheduled runs and how to tell of them
};

// The account with this ID, or null (also for an empty ID).
Account* findAccount(Config& cfg, std::string_view id);
const Account* findAccount(const Config& cfg, std::string_view id);
// The accounts' IDs in stored order.
std::vector<std::string> accountIDs(const Config& cfg);

// An account as the officer saves it from the page.
struct AccountEdit {
  std::string ID;                      // empty or unknown: a new account
  std::string Name;                    // trimmed
  std::string User;                    // trimmed
  bool NewPass = false;                // a password was typed: PassEnc replaces the stored one
  std::string PassEnc;                 // its protected form; empty when protection failed
  std::optional<std::string> Cartera;  // none: a page that does not know the field keeps it
};
struct AccountSaved {
  std::string ID;                   // the account's ID; empty when refused
  bool credentialsChanged = false;  // another portal user or a new password
};

// Applies `edit` to `cfg`: the entity details go with another portal user, the last
// screening with another customer file. A new account without a password is refused (the
// result's ID stays empty) and nothing changes.
AccountSaved editAccount(Config& cfg, const AccountEdit& edit);

// The settings of the process, shared by the page's requests and the job. The store keeps
// its own lock: every read is a copy or a callback that runs under it, and every update
// saves the whole file before the lock is let go, so two saves never overlap and the file
// never falls behind an answer. The accounts are values: a copy is the caller's own, and a
// job that keeps one while it signs in or reads letters holds no lock, and sees none of the
// page's changes made meanwhile; it writes back by ID, so an account deleted meanwhile stays
// deleted.
class Store {
 public:
  Store(std::filesystem::path path, Config cfg) : path_(std::move(path)), cfg_(std::move(cfg)) {}

  // A copy of the whole settings.
  Config config() const EXCLUDES(mu_);
  // A copy of one account, or none (also for an empty ID).
  std::optional<Account> account(std::string_view id) const EXCLUDES(mu_);

  // What `view` makes of the settings, under the lock: for answers built from a few fields
  // without copying every account. `view` must not call back into the store.
  template <class View>
  auto read(View&& view) const EXCLUDES(mu_) {
    base::MutexLock lock(mu_);
    return view(std::as_const(cfg_));
  }

  // Applies `change` and saves, under the lock. A `change` that answers false changed
  // nothing, and nothing is written. A failed save keeps the change in memory for the life
  // of the process (the page goes on showing it); its error comes back, and callers ignore
  // it on purpose, as a save has nobody to tell. `change` must not call back into the store.
  template <class Change>
  base::Error update(Change&& change) EXCLUDES(mu_) {
    base::MutexLock lock(mu_);
    if constexpr (std::is_void_v<decltype(change(cfg_))>) {
      change(cfg_);
    } else if (!change(cfg_)) {
      return {};
    }
    return save();
  }

  // The full path of config.json.
  const std::filesystem::path& path() const { return path_; }
  // Set at load when config.json existed but could not be read whole: the Spanish sentence
  // the page shows, naming what became of the file. Empty otherwise.
  const std::string& loadProblem() const { return loadProblem_; }
  // The damaged file could not be set aside: no save writes over it.
  bool keepsDamagedFile() const { return keepFile_; }

 private:
  friend std::unique_ptr<Store> LoadStoreFrom(const std::filesystem::path& configPath);

  // Writes the settings to path_ (replacing the file whole), unless keepFile_.
  base::Error save() REQUIRES(mu_);

  mutable base::Mutex mu_;
  // Fixed at load, so read without the lock.
  std::filesystem::path path_;
  std::string loadProblem_;
  bool keepFile_ = false;
  Config cfg_ GUARDED_BY(mu_);
};

// Reads config.json from the per-user data folder (defaults when it is missing); Folder
// falls back to the default destination. A file that cannot be read whole is never saved
// over: it is set aside beside itself under a dated name ("config dañado YYYY-MM-DD
// HHMMSS.json"), the store starts from what could be read of it, and LoadProblem says so.
std::unique_ptr<Store> LoadStore();
// The same for a given settings file, for tests and tools.
std::unique_ptr<Store> LoadStoreFrom(const std::filesystem::path& configPath);

// The per-user data folder: the application-data folder joined with "Tandril", or the
// current folder's "Tandril" when the system names none.
std::filesystem::path appDir();

// Checks the folders the program keeps its local key, its settings and (where the system
// offers no protection of its own) its sealing key in: each is made when missing, and must
// be this user's own, no link, and not writable by other users, and so must the files in
// it. Another user who could write above the data folder could otherwise have made it
// first, with a key of his choosing. The Spanish text for the user, saying how to put the
// folder right, when one cannot be trusted: the program then neither serves nor saves.
base::Error TrustDataFolders();

// Removes the temporary files a process killed while saving left beside the settings file
// (and the other files of the data folder). The program calls it at start, once it holds
// its port, so that no other instance of this user can be saving at that moment.
void RemoveStaleTemporaries(const Store& store);

// Six random bytes as 12 lower-case hexadecimal digits.
std::string newID();
// Protected for the current user and Base64-encoded; empty on any failure.
std::string encryptPass(std::string_view plain);
// The plain password, or empty on any failure (another user, a damaged value).
std::string decryptPass(std::string_view stored);

}  // namespace orvelo::store
