/*
 * Keeps the program's settings: loads them from JSON, finds and edits accounts, and writes them
 * back. Loading goes from LoadStoreFrom() through readConfigText() to readConfig(), which takes
 * each member only if its type fits. A damaged file is first read for what it still holds and then
 * moved aside; if it cannot be moved, the store is marked so that save() refuses to write.
 * Passwords travel apart from this, turned by encryptPass() and decryptPass() into and out of
 * sealed base64 text. The refusal functions only build sentences for the user.
 */
#include "store/store.hpp"

#include <sodium.h>

#include <limits>

#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "plan/plan.hpp"
#include "store/config_read.hpp"
#include "store/protect.hpp"
#include "store/trust.hpp"

namespace orvelo::store {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path defaultFolder() {
  fs::path home = base::homeDir();
  std::error_code ec;
  if (fs::is_directory(home / "Documents", ec)) return home / "Documents" / "Avisos CNBV";
  return home / "Avisos CNBV";
}

// Reads one member when it has the expected type; a wrong-typed member is skipped so
// that the rest of the file still counts.
void readText(const json& obj, std::string_view name, std::string& out) {
  if (const json* m = base::member(obj, name); m && m->is_string()) out = m->get<std::string>();
}

void readTexts(const json& obj, std::string_view name, std::vector<std::string>& out) {
  // Elements that are not strings are passed over one by one; the rest of the list is kept.
  const json* m = base::member(obj, name);
  if (!m || !m->is_array()) return;
  for (const json& e : *m) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
}

// A count is a whole number from 0 up; anything else is skipped like a wrong-typed member.
void readCount(const json& obj, std::string_view name, int64_t& out) {
  const json* m = base::member(obj, name);
  // The parser marks whole numbers from 0 up as unsigned, so -1 and 3.0 both fail here. The upper
  // bound keeps the cast to int64_t from overflowing.
  if (m && m->is_number_unsigned() &&
      m->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(m->get<uint64_t>());
  }
}

// No value means there is no result at all, which differs from a result whose counts are all 0.
std::optional<Cruce> readCruce(const json& obj) {
  const json* m = base::member(obj, "cruce");
  if (!m || !m->is_object()) return std::nullopt;
  Cruce c;
  readCount(*m, "exactas", c.Exactas);
  readCount(*m, "probables", c.Probables);
  readCount(*m, "homonimos", c.Homonimos);
  readText(*m, "archivo", c.Archivo);
  readText(*m, "resumen", c.Resumen);
  readText(*m, "problema", c.Problema);
  return c;
}

void writeCruce(base::JsonWriter& w, const Cruce& c) {
  w.beginObject();
  w.key("exactas").value(c.Exactas);
  w.key("probables").value(c.Probables);
  w.key("homonimos").value(c.Homonimos);
  w.key("archivo").value(c.Archivo);
  w.key("resumen").value(c.Resumen);
  w.key("problema").value(c.Problema);
  w.endObject();
}

Account readAccount(const json& obj) {
  Account a;
  readText(obj, "id", a.ID);
  readText(obj, "name", a.Name);
  readText(obj, "user", a.User);
  readText(obj, "pass", a.PassEnc);
  readTexts(obj, "known", a.KnownIDs);
  readText(obj, "lastRun", a.LastRun);
  readText(obj, "casfim", a.Casfim);
  readText(obj, "razon", a.Razon);
  readText(obj, "cartera", a.Cartera);
  a.UltimoCruce = readCruce(obj);
  return a;
}

// Adds to cfg rather than resetting it: members missing from the file keep the value cfg came
// with, and accounts are appended. It is therefore meant for a fresh Config.
void readConfig(const json& root, Config& cfg) {
  if (!root.is_object()) return;
  readText(root, "folder", cfg.Folder);
  if (const json* m = base::member(root, "extract"); m && m->is_boolean()) {
    cfg.Extract = m->get<bool>();
  }
  // serialise() writes null for an empty list; that is no array, so it reads back as no accounts.
  if (const json* m = base::member(root, "accounts"); m && m->is_array()) {
    for (const json& e : *m) {
      if (e.is_object()) cfg.Accounts.push_back(readAccount(e));
    }
  }
  if (const json* m = base::member(root, "programa")) cfg.Programa = plan::programaFromJson(*m);
}

// The member names must stay the same as those in readAccount() and readConfig(), or a saved value
// would be skipped at the next start.
std::string serialise(const Config& cfg) {
  base::JsonWriter w(base::JsonWriter::Style::Indented);
  w.beginObject();
  w.key("folder").value(cfg.Folder);
  w.key("extract").value(cfg.Extract);
  w.key("accounts");
  if (cfg.Accounts.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const Account& a : cfg.Accounts) {
      w.beginObject();
      w.key("id").value(a.ID);
      w.key("name").value(a.Name);
      w.key("user").value(a.User);
      w.key("pass").value(a.PassEnc);
      w.key("known").stringsOrNull(a.KnownIDs);
      w.key("lastRun").value(a.LastRun);
      if (!a.Casfim.empty()) w.key("casfim").value(a.Casfim);
      if (!a.Razon.empty()) w.key("razon").value(a.Razon);
      if (!a.Cartera.empty()) w.key("cartera").value(a.Cartera);
      // Left out until a screening ran, so older files are written back as they were.
      if (a.UltimoCruce) writeCruce(w.key("cruce"), *a.UltimoCruce);
      w.endObject();
    }
    w.endArray();
  }
  // Left out while untouched, so the file of a user who never schedules stays as it was.
  if (!plan::isDefault(cfg.Programa)) {
    w.key("programa");
    plan::writePrograma(w, cfg.Programa);
  }
  w.endObject();
  return w.str();
}

// The time has no colons, which Windows does not allow in file names: "2024-11-25 141530".
std::string secondsStamp(const base::LocalTime& l) {
  auto two = [](int v) { return base::padLeft(std::to_string(v), 2); };
  return std::to_string(l.year) + "-" + two(l.month) + "-" + two(l.day) + " " + two(l.hour) +
         two(l.minute) + two(l.second);
}

// What became of a settings file that could not be read.
struct SetAside {
  std::string problem;    // the sentence the page shows
  bool keepFile = false;  // it is still in place: no save may write over it
};

// Moves a settings file that could not be read out of the way of the next save, so that
// whatever it still holds can be recovered by hand.
SetAside setAside(const fs::path& path, size_t recovered) {
  const fs::path dir = path.parent_path();
  std::string name = "config dañado " + secondsStamp(base::localTime(base::now()));
  std::error_code ec;
  // The plain name is tried first; if it is taken, "(2)" follows, then "(3)", until one is free. A
  // rename onto an existing file could replace an earlier damaged copy.
  for (int n = 2; fs::exists(dir / base::pathFromText(name + ".json"), ec); ++n) {
    name = "config dañado " + secondsStamp(base::localTime(base::now())) + " (" +
           std::to_string(n) + ")";
  }
  name += ".json";
  fs::rename(path, dir / base::pathFromText(name), ec);
  // With the file still in place, the true below becomes keepFile_ and stops each later save from
  // overwriting it.
  if (ec) {
    return {"No se pudo leer el archivo de ajustes «" + base::pathText(path.filename()) +
                "» ni apartarlo: mientras siga ahí no se guardará ningún cambio. Muévelo a otra "
                "carpeta (o bórralo) y vuelve a abrir el programa.",
            true};
  }
  return {"El archivo de ajustes estaba dañado: se apartó como «" + name +
              "» en la carpeta de datos, y de él se recuperaron " + std::to_string(recovered) +
              (recovered == 1 ? " cuenta." : " cuentas."),
          false};
}

}  // namespace

fs::path appDir() {
  fs::path base = base::userConfigDir();
  // Without a configuration folder, the current folder is used instead.
  if (base.empty()) {
    std::error_code ec;
    base = fs::current_path(ec);
  }
  return base / "Tandril";
}

Account* findAccount(Config& cfg, std::string_view id) {
  // The cast only gives back the write access the caller already had, as cfg is not const here.
  // The pointer leads into cfg.Accounts, so adding or removing accounts may leave it dangling.
  return const_cast<Account*>(findAccount(std::as_const(cfg), id));
}

const Account* findAccount(const Config& cfg, std::string_view id) {
  // newID() gives an empty id when it fails, so an empty one must not match an account.
  if (id.empty()) return nullptr;
  for (const Account& a : cfg.Accounts) {
    if (a.ID == id) return &a;
  }
  return nullptr;
}

std::vector<std::string> accountIDs(const Config& cfg) {
  std::vector<std::string> out;
  for (const Account& a : cfg.Accounts) out.push_back(a.ID);
  return out;
}

// Changes the account with the edit's id, or adds one when there is none. The result holds the
// account's id and whether its user or password changed.
AccountSaved editAccount(Config& cfg, const AccountEdit& edit) {
  Account* acc = findAccount(cfg, edit.ID);
  if (acc == nullptr) {
    // An unknown id without a password changes nothing and returns an empty result. With a
    // password, the new account gets an id of its own and not the one in the edit.
    if (!edit.NewPass) return {};
    acc = &cfg.Accounts.emplace_back();
    acc->ID = newID();
  }
  // The entity details belong to the portal user they were read for.
  const bool otherUser = !base::equalFold(base::trimSpace(acc->User), edit.User);
  if (otherUser) {
    acc->Casfim.clear();
    acc->Razon.clear();
  }
  acc->Name = edit.Name;
  acc->User = edit.User;
  // The last screening speaks of the file it read: another file, or none, has none yet.
  if (edit.Cartera && *edit.Cartera != acc->Cartera) {
    // An edit that carries no Cartera leaves both the file and its result alone; an empty text is
    // a change like any other and clears both.
    acc->Cartera = *edit.Cartera;
    acc->UltimoCruce.reset();
  }
  if (edit.NewPass) acc->PassEnc = edit.PassEnc;
  return {acc->ID, otherUser || edit.NewPass};
}

Config Store::config() const {
  // The copy is made under the lock, so the caller can go on reading it while the store changes.
  base::MutexLock lock(mu_);
  return cfg_;
}

std::optional<Account> Store::account(std::string_view id) const {
  base::MutexLock lock(mu_);
  if (const Account* a = findAccount(cfg_, id)) return *a;
  return std::nullopt;
}

base::Error Store::save() {
  if (keepFile_) return base::Error("el archivo de ajustes dañado sigue en su lugar");
  std::error_code ec;
  fs::path dir = path_.parent_path();
  fs::create_directories(dir, ec);
  fs::permissions(dir, fs::perms::owner_all, ec);
  // Replaced whole through a temporary file: a crash or a full disk during the write must
  // not cost the user every account.
  return base::writeFileAtomic(path_, serialise(cfg_));
}

std::unique_ptr<Store> LoadStoreFrom(const fs::path& configPath) {
  Config cfg;
  bool damaged = false;
  if (auto [data, err] = base::readFile(configPath); !err) {
    ConfigText text = readConfigText(data);
    readConfig(text.root, cfg);
    // Well-formed JSON that is not an object, such as [], holds no settings and counts as damaged
    // too.
    damaged = !text.whole || !text.root.is_object();
  } else {
    std::error_code ec;
    // The read failed. A file that is simply not there is a first start, not damage.
    // symlink_status() does not follow links, so a link to nowhere counts as something present.
    damaged = fs::symlink_status(configPath, ec).type() != fs::file_type::not_found;
  }
  SetAside aside;
  // Comes after readConfig(), whose accounts give the number recovered that the message states.
  if (damaged) aside = setAside(configPath, cfg.Accounts.size());
  // Must come before cfg is moved into the store.
  if (cfg.Folder.empty()) cfg.Folder = base::pathText(defaultFolder());
  auto st = std::make_unique<Store>(configPath, std::move(cfg));
  st->loadProblem_ = std::move(aside.problem);
  st->keepFile_ = aside.keepFile;
  return st;
}

std::string linkRefusal(const fs::path& path) {
  return "«" + base::pathText(path) +
         "» es un enlace a otro lugar, y Orvelo no guarda su llave ni sus ajustes donde otro "
         "usuario podría haberlos puesto. Borra el enlace y vuelve a abrir Orvelo: hará una "
         "carpeta nueva, solo tuya.";
}

std::string ownerRefusal(const fs::path& path, bool folder) {
  // The article agrees with "carpeta" or "archivo" and is also the verb's ending: "Bórrala" for a
  // folder, "Bórralo" for a file.
  const std::string it = folder ? "la" : "lo";
  return "«" + base::pathText(path) + "» es de otro usuario de este equipo, que podría haber " +
         (folder ? "dejado en ella" : "puesto en él") + " su propia llave, así que Orvelo no " +
         it + " usa. Bórra" + it + " (o pide a quien administra el equipo que " + it +
         " borre), comprueba que nadie más " + "pueda escribir en «" +
         base::pathText(path.parent_path()) + "» y vuelve a abrir Orvelo.";
}

std::string notFolderRefusal(const fs::path& path) {
  return "«" + base::pathText(path) +
         "» debería ser la carpeta de datos de Orvelo, pero no es una carpeta. Bórralo o "
         "cámbiale el nombre y vuelve a abrir Orvelo.";
}

base::Error TrustDataFolders() {
  if (base::Error err = checkFolder(appDir(), {"local.key", "config.json"})) return err;
  // An empty path means the system keeps the key itself, so there is no second folder to check.
  if (fs::path keys = protectionFolder(); !keys.empty())
    return checkFolder(keys, {kProtectionKeyFile});
  return {};
}

void RemoveStaleTemporaries(const Store& store) {
  base::removeTempFiles(store.path().parent_path());
}

std::unique_ptr<Store> LoadStore() { return LoadStoreFrom(appDir() / "config.json"); }

std::string newID() {
  // Six random bytes make 12 hex digits; the buffer has 13 for the closing NUL.
  unsigned char b[6];
  if (sodium_init() < 0) return "";
  randombytes_buf(b, sizeof b);
  char hex[13];
  sodium_bin2hex(hex, sizeof hex, b, sizeof b);
  return hex;
}

// The sealed bytes are not valid text, so base64 lets them go into the JSON file. A failure gives
// an empty string.
std::string encryptPass(std::string_view plain) {
  auto [sealed, err] = protect(plain);
  if (err) return "";
  // The length includes the NUL: 50 sealed bytes need 68 characters, so 69 are reserved and the
  // last is cut off below.
  std::string out(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(sealed.data()),
                    sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string decryptPass(std::string_view stored) {
  std::string_view b64 = base::trimSpace(stored);
  // Base64 is longer than what it encodes, so its own length is room enough; n then gives the true
  // size.
  std::string bin(b64.size(), '\0');
  size_t n = 0;
  if (b64.empty() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(),
                        b64.size(), "\r\n", &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "";
  }
  bin.resize(n);
  auto [plain, err] = unprotect(bin);
  // An empty result stands for a failure as well as for an empty password.
  return err ? "" : plain;
}

}  // namespace orvelo::store
