// The settings store: config.json in the per-user data folder, with every portal password
// protected for the current user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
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
  std::vector<std::shared_ptr<Account>> Accounts;  // in the order they were added
  plan::Programa Programa;                         // scheduled runs and how to tell of them
};

class Store {
 public:
  // mu guards Cfg and every Account reachable from it. Never hold it together with
  // job::statusMu.
  std::mutex mu;
  std::filesystem::path path;  // full path of config.json
  Config Cfg;
  // Set at load when config.json existed but could not be read whole: the Spanish sentence
  // the page shows, naming what became of the file. Empty otherwise.
  std::string LoadProblem;
  // The damaged file could not be set aside: Save never writes over it.
  bool KeepFile = false;

  // Writes Cfg to `path` (replacing the file whole), unless KeepFile. Call with mu held;
  // callers ignore the result on purpose: a failed save keeps the change in memory.
  base::Error Save();

  // The account with this ID, or null (also for an empty ID). Call with mu held.
  std::shared_ptr<Account> Find(const std::string& id) const;
  // The accounts' IDs in stored order. Call with mu held.
  std::vector<std::string> IDs() const;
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
