/*
 * Reads, checks and writes the settings of a scheduled download and computes its next start.
 * Stored settings come in through programaFromJson, which passes over values it cannot use, while
 * a request from the page goes through applyRequest, which refuses bad values with a message for
 * the user. Both use the same member readers and leave Times and Days sorted without duplicates,
 * an order that nextRun and samePlan depend on. Going out, writeMembers produces both the stored
 * form and the page's form, and the mail password is where the two differ most. Chosen accounts
 * may disappear from the stored ones, so runAccounts, checkAccounts and writeState each compare
 * the two lists.
 */
#include "plan/plan.hpp"

#include <algorithm>
#include <chrono>

#include "base/json_read.hpp"
#include "base/text.hpp"

namespace orvelo::plan {

namespace {

using base::Error;
using base::JsonWriter;
using nlohmann::json;

// These limits are applied by validate and applyRequest; programaFromJson does not check them.
constexpr size_t kMaxTimes = 24;
constexpr size_t kMaxRecipients = 20;
constexpr size_t kMaxText = 254;  // the longest e-mail address; plenty for a host or user
constexpr size_t kMaxPass = 1024;
constexpr size_t kMaxAccounts = 1000;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Accepts exactly HH:MM, so \"9:30\" fails on its length and \"24:00\" on its hour. The fixed
// width makes text order the same as time order, which lets times be sorted as strings.
bool validTime(std::string_view t) {
  if (t.size() != 5 || t[2] != ':' || !digit(t[0]) || !digit(t[1]) || !digit(t[3]) || !digit(t[4]))
    return false;
  return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6';
}

// An address the server and every header can carry: one @ between two non-empty parts, no
// space, control character or header punctuation (which could smuggle in another header).
bool validAddress(std::string_view a) {
  if (a.empty() || a.size() > kMaxText) return false;
  size_t at = a.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == a.size() ||
      a.find('@', at + 1) != std::string_view::npos)
    return false;
  // As unsigned char, bytes of non-ASCII letters are above 0x7f and pass; as signed values they
  // would be negative and fall under the first test.
  for (unsigned char c : a) {
    if (c <= ' ' || c == 0x7f ||
        std::string_view("<>()[],;:\\\"").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

// Keeps out blanks, control characters and the characters that would make the text a URL or an
// address; the form of the name is not checked further.
bool validHost(std::string_view h) {
  if (h.empty() || h.size() > kMaxText) return false;
  for (unsigned char c : h) {
    if (c <= ' ' || c == 0x7f || c == '/' || c == '@' || c == '?' || c == '#') return false;
  }
  return true;
}

template <class T>
void sortUnique(std::vector<T>& v) {
  // std::unique removes only equal neighbours, so the sort must come first.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Readers shared by the file and the request: a member of the wrong type reads as absent.
const json* typed(const json& obj, std::string_view name, json::value_t type) {
  const json* m = base::member(obj, name);
  if (!m) return nullptr;
  // The JSON library keeps non-negative integers as a separate unsigned type, so comparing type()
  // alone would reject a port such as 587.
  if (type == json::value_t::number_integer) return m->is_number_integer() ? m : nullptr;
  return m->type() == type ? m : nullptr;
}

// An absent member leaves out as it was: the default when a file is read, the current value when a
// request is applied. That is how a request can carry only what changes.
void readText(const json& obj, std::string_view name, std::string& out) {
  if (const json* m = typed(obj, name, json::value_t::string)) out = m->get<std::string>();
}

void readFlag(const json& obj, std::string_view name, bool& out) {
  if (const json* m = typed(obj, name, json::value_t::boolean)) out = m->get<bool>();
}

// A list of texts; null reads as empty, non-text elements are skipped.
bool readTexts(const json& obj, std::string_view name, std::vector<std::string>& out) {
  // False means absent or of another type, and out is then untouched; null gives true with an
  // empty list. A caller can thus tell \"not sent\" from \"cleared\".
  const json* m = base::member(obj, name);
  if (!m || !(m->is_array() || m->is_null())) return false;
  out.clear();
  if (m->is_array()) {
    for (const json& e : *m) {
      if (e.is_string()) out.push_back(e.get<std::string>());
    }
  }
  return true;
}

// out receives only the days 1 to 7, while raw, if given, receives every integer so the caller can
// name a bad one. [7, 0, 3, 3] gives out {3, 7} and raw {7, 0, 3, 3}.
bool readDays(const json& obj, std::vector<int>& out, std::vector<int64_t>* raw) {
  const json* m = base::member(obj, "days");
  if (!m || !(m->is_array() || m->is_null())) return false;
  out.clear();
  if (m->is_array()) {
    for (const json& e : *m) {
      if (!e.is_number_integer()) continue;
      int64_t d = e.get<int64_t>();
      if (raw) raw->push_back(d);
      if (d >= 1 && d <= 7) out.push_back(static_cast<int>(d));
    }
  }
  sortUnique(out);
  return true;
}

// Recipients come as a list or as one text separated by commas, semicolons or spaces.
std::vector<std::string> recipients(const json& mail) {
  std::vector<std::string> out;
  const json* m = base::member(mail, "to");
  if (!m) return out;
  std::vector<std::string> parts;
  if (m->is_string()) {
    std::string s = m->get<std::string>();
    // Both separators become spaces so that one split on blanks handles any mixture of them.
    std::replace(s.begin(), s.end(), ',', ' ');
    std::replace(s.begin(), s.end(), ';', ' ');
    for (auto f : base::fields(s)) parts.emplace_back(f);
  } else if (m->is_array()) {
    for (const json& e : *m) {
      // trimSpace gives a view of a temporary string, which lives until emplace_back has made its
      // copy.
      if (e.is_string()) parts.emplace_back(base::trimSpace(e.get<std::string>()));
    }
  }
  for (auto& p : parts) {
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Overwrites only the members present, so c keeps its other values. fromFile marks the two
// differences: a port out of range is ignored from the file, and \"pass\" is taken as the
// protected password only from there, because a request carries it in plain text.
void readMail(const json& obj, Correo& c, bool fromFile) {
  const json* mail = typed(obj, "mail", json::value_t::object);
  if (!mail) return;
  readFlag(*mail, "on", c.On);
  readText(*mail, "server", c.Server);
  if (const json* port = typed(*mail, "port", json::value_t::number_integer)) {
    // The clamp to -1 and 65536 stays just outside the valid range at both ends. Without it
    // 4294967883 would shrink to 587 in an int and pass validation.
    int64_t v = port->get<int64_t>();
    // The request keeps a bad value so that validation refuses it with its own text.
    if (!fromFile || (v >= 1 && v <= 65535))
      c.Port = static_cast<int>(std::clamp<int64_t>(v, -1, 65536));
  }
  readText(*mail, "security", c.Security);
  // validate and programaFromJson compare with lower-case names.
  c.Security = base::toLower(c.Security);
  readText(*mail, "user", c.User);
  readText(*mail, "from", c.From);
  // Any \"to\" that is present replaces the whole list, so null or an empty text clears the
  // recipients.
  if (base::member(*mail, "to")) c.To = recipients(*mail);
  readFlag(*mail, "attach", c.Attach);
  if (fromFile) readText(*mail, "pass", c.PassEnc);
  c.Server = std::string(base::trimSpace(c.Server));
  c.User = std::string(base::trimSpace(c.User));
  c.From = std::string(base::trimSpace(c.From));
}

Error refuse(std::string text) { return Error(std::move(text)); }

std::string twoDigits(int v) { return base::padLeft(std::to_string(v), 2); }

// The file's form, or (with `next`) the page's: the page never sees the protected password,
// only whether one is stored, and gets the next planned start.
// The plan's accounts that `stored` no longer holds.
std::vector<std::string> missingAccounts(const Programa& p,
                                         const std::vector<std::string>& stored) {
  std::vector<std::string> out;
  for (const auto& id : p.Accounts) {
    if (std::find(stored.begin(), stored.end(), id) == stored.end()) out.push_back(id);
  }
  return out;
}

// The text for the page, empty when nothing is missing. If all the chosen accounts are gone,
// runAccounts returns none, which is why that case says that nothing will be downloaded.
std::string accountsProblem(const Programa& p, size_t missing) {
  if (missing == 0) return "";
  std::string text =
      missing == 1
          ? "Una cuenta elegida para la descarga programada ya no existe"
          : std::to_string(missing) + " cuentas elegidas para la descarga programada ya no existen";
  if (missing == p.Accounts.size()) return text + ": no se descargará nada hasta que elijas otras.";
  return text + ": elige de nuevo las cuentas.";
}

// A null next selects the stored form. The page's form replaces \"pass\" with the flag \"passSet\"
// and adds \"next\"; the account members are written only when missing is given.
void writeMembers(JsonWriter& w, const Programa& p, const std::string* next,
                  const std::vector<std::string>* missing = nullptr,
                  std::string_view problem = "") {
  w.beginObject();
  w.key("on").value(p.On);
  w.key("times").stringsOrNull(p.Times);
  w.key("days");
  // An empty list is written as null, which readDays reads back as empty.
  if (p.Days.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (int d : p.Days) w.value(d);
    w.endArray();
  }
  w.key("accounts").stringsOrNull(p.Accounts);
  w.key("extract").value(p.Extract);
  w.key("notifyManual").value(p.NotifyManual);
  w.key("mail").beginObject();
  w.key("on").value(p.Mail.On);
  w.key("server").value(p.Mail.Server);
  w.key("port").value(p.Mail.Port);
  w.key("security").value(p.Mail.Security);
  w.key("user").value(p.Mail.User);
  if (next) {
    w.key("passSet").value(!p.Mail.PassEnc.empty());
  } else {
    w.key("pass").value(p.Mail.PassEnc);
  }
  w.key("from").value(p.Mail.From);
  w.key("to").stringsOrNull(p.Mail.To);
  w.key("attach").value(p.Mail.Attach);
  w.endObject();
  w.key("registered").value(p.Registered);
  w.key("registerError").value(p.RegisterError);
  if (next) w.key("next").value(*next);
  w.key("lastRun").value(p.LastRun);
  w.key("lastResult").value(p.LastResult);
  if (missing) {
    w.key("missingAccounts").stringsOrNull(*missing);
    w.key("accountsProblem").value(problem);
  }
  w.endObject();
}

}  // namespace

// Never fails: a member of the wrong type keeps its default, and bad times, days and ports are
// dropped one by one, so one damaged value does not cost the rest of the settings.
Programa programaFromJson(const json& member) {
  Programa p;
  if (!member.is_object()) return p;
  readFlag(member, "on", p.On);
  std::vector<std::string> times;
  if (readTexts(member, "times", times)) {
    for (auto& t : times) {
      if (validTime(t)) p.Times.push_back(t);
    }
    sortUnique(p.Times);
  }
  readDays(member, p.Days, nullptr);
  readTexts(member, "accounts", p.Accounts);
  readFlag(member, "extract", p.Extract);
  readFlag(member, "notifyManual", p.NotifyManual);
  readMail(member, p.Mail, true);
  // Any other value, a missing one included, becomes STARTTLS, so a loaded plan has one of the two
  // known modes.
  if (p.Mail.Security != "tls") p.Mail.Security = "starttls";
  readFlag(member, "registered", p.Registered);
  readText(member, "registerError", p.RegisterError);
  readText(member, "lastRun", p.LastRun);
  readText(member, "lastResult", p.LastResult);
  return p;
}

void writePrograma(JsonWriter& w, const Programa& p) { writeMembers(w, p, nullptr); }

// Compares the written forms, so a field added to writeMembers is covered here without further
// change.
bool isDefault(const Programa& p) {
  base::JsonWriter a, b;
  writeMembers(a, p, nullptr);
  writeMembers(b, Programa{}, nullptr);
  return a.str() == b.str();
}

// Looks only at what decides when the download starts; accounts, mail and results may differ.
// Plain == is enough because both lists are kept sorted and free of duplicates.
bool samePlan(const Programa& a, const Programa& b) {
  return a.On == b.On && a.Times == b.Times && a.Days == b.Days;
}

// Returns the first problem found, or an empty Error. The schedule is checked before the mail.
Error validate(const Programa& p) {
  for (const auto& t : p.Times) {
    if (!validTime(t))
      return refuse("Hora no válida: «" + t + "». Escribe la hora como HH:MM, de 00:00 a 23:59.");
  }
  if (p.Times.size() > kMaxTimes)
    return refuse("Son demasiadas horas: como máximo " + std::to_string(kMaxTimes) + " al día.");
  if (p.Accounts.size() > kMaxAccounts) return refuse("Son demasiadas cuentas.");
  // A plan that is switched off may have no times or days.
  if (p.On && p.Times.empty())
    return refuse("Indica al menos una hora para la descarga programada.");
  if (p.On && p.Days.empty()) return refuse("Elige al menos un día de la semana.");
  const Correo& m = p.Mail;
  // Mail settings are not checked while mail is off, so a half-filled form can still be saved.
  if (!m.On) return {};
  if (m.Server.empty()) return refuse("Falta el servidor de correo.");
  if (!validHost(m.Server))
    return refuse("El servidor de correo no es válido: «" + m.Server + "».");
  if (m.Port < 1 || m.Port > 65535)
    return refuse("El puerto de correo no es válido: usa un número de 1 a 65535.");
  if (m.Security != "starttls" && m.Security != "tls")
    return refuse("Elige la seguridad del correo: STARTTLS o TLS.");
  // An empty user is accepted; only its length is limited.
  if (m.User.size() > kMaxText) return refuse("El usuario de correo es demasiado largo.");
  if (m.From.empty()) return refuse("Falta el remitente del correo.");
  if (!validAddress(m.From)) return refuse("La dirección no es válida: «" + m.From + "».");
  if (m.To.empty()) return refuse("Falta al menos un destinatario del correo.");
  if (m.To.size() > kMaxRecipients)
    return refuse("Son demasiados destinatarios: como máximo " + std::to_string(kMaxRecipients) +
                  ".");
  for (const auto& to : m.To) {
    if (!validAddress(to)) return refuse("La dirección no es válida: «" + to + "».");
  }
  return {};
}

// Applies the request to a copy and replaces current only after every check has passed, so a
// refusal leaves the plan as it was.
Error applyRequest(Programa& current, std::string_view body,
                   const std::function<std::string(std::string_view)>& protect) {
  json req = base::parseJson(body);
  if (!req.is_object()) return refuse("La solicitud no es válida.");
  Programa next = current;
  readFlag(req, "on", next.On);
  std::vector<std::string> times;
  if (readTexts(req, "times", times)) {
    // Trimmed before the check, so blanks around a time are forgiven. Unlike the file reader, one
    // bad time refuses the whole request.
    for (auto& t : times) t = std::string(base::trimSpace(t));
    for (const auto& t : times) {
      if (!validTime(t))
        return refuse("Hora no válida: «" + t + "». Escribe la hora como HH:MM, de 00:00 a 23:59.");
    }
    sortUnique(times);
    next.Times = std::move(times);
  }
  // readDays drops days outside 1 to 7 from next.Days, so the raw list is needed to refuse them
  // instead of losing them silently.
  std::vector<int64_t> raw;
  if (readDays(req, next.Days, &raw)) {
    for (int64_t d : raw) {
      if (d < 1 || d > 7) return refuse("Día de la semana no válido: " + std::to_string(d) + ".");
    }
  }
  readTexts(req, "accounts", next.Accounts);
  sortUnique(next.Accounts);
  readFlag(req, "extract", next.Extract);
  readFlag(req, "notifyManual", next.NotifyManual);
  readMail(req, next.Mail, false);
  std::string pass;
  // Read apart from readMail so that the plain password stays out of next until protect has turned
  // it into the stored form.
  if (const json* mail = typed(req, "mail", json::value_t::object)) readText(*mail, "pass", pass);
  if (pass.size() > kMaxPass) return refuse("La contraseña de correo es demasiado larga.");
  if (Error err = validate(next)) return err;
  // The page is told only that a password is stored, so an empty one means \"keep it\". protect
  // runs after validation and is not called for a refused request.
  if (!pass.empty()) next.Mail.PassEnc = protect(pass);
  current = std::move(next);
  return {};
}

std::string formatLocal(const base::LocalTime& t) {
  return std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " +
         twoDigits(t.hour) + ":" + twoDigits(t.minute);
}

// The first planned start after now, in local time, or nothing when the plan is off or has no
// times or days.
std::optional<base::LocalTime> nextRun(const Programa& p, const base::LocalTime& now) {
  using namespace std::chrono;
  if (!p.On || p.Times.empty() || p.Days.empty()) return std::nullopt;
  const sys_days today = year{now.year} / month{static_cast<unsigned>(now.month)} /
                         day{static_cast<unsigned>(now.day)};
  const int nowMinute = now.hour * 60 + now.minute;
  // Today's remaining times, then each following day: within eight days every weekday
  // comes round.
  for (int offset = 0; offset <= 7; ++offset) {
    const sys_days date = today + days{offset};
    // iso_encoding counts Monday as 1 to Sunday as 7, the same range that readDays accepts.
    const int wd = static_cast<int>(std::chrono::weekday(date).iso_encoding());
    // binary_search requires Days to be sorted.
    if (!std::binary_search(p.Days.begin(), p.Days.end(), wd)) continue;
    // Times are in ascending order, so the first one that passes is the day's earliest.
    for (const auto& t : p.Times) {
      // stoi throws on text without digits, so the times must already have passed validTime.
      const int h = std::stoi(t.substr(0, 2)), m = std::stoi(t.substr(3, 2));
      // A start in the current minute counts as past: at 08:00 a plan for 08:00 moves to its next
      // occurrence.
      if (offset == 0 && h * 60 + m <= nowMinute) continue;
      const year_month_day ymd(date);
      return base::LocalTime{static_cast<int>(ymd.year()),
                             static_cast<int>(unsigned(ymd.month())),
                             static_cast<int>(unsigned(ymd.day())),
                             h,
                             m,
                             0};
    }
  }
  return std::nullopt;
}

// No chosen accounts means all stored ones. If accounts were chosen but none remains, the result
// is empty and does not fall back to all. The order is that of stored.
std::vector<std::string> runAccounts(const Programa& p, const std::vector<std::string>& stored) {
  if (p.Accounts.empty()) return stored;
  std::vector<std::string> out;
  for (const auto& id : stored) {
    if (std::find(p.Accounts.begin(), p.Accounts.end(), id) != p.Accounts.end()) out.push_back(id);
  }
  return out;
}

// Writes the page's form. \"next\" is computed afresh from now and is an empty text when no start
// is planned.
void writeState(JsonWriter& w, const Programa& p, const base::LocalTime& now,
                const std::vector<std::string>& stored) {
  auto next = nextRun(p, now);
  const std::string text = next ? formatLocal(*next) : "";
  const std::vector<std::string> missing = missingAccounts(p, stored);
  writeMembers(w, p, &text, &missing, accountsProblem(p, missing.size()));
}

// Refuses a missing account only if this change adds it. One that was already in the plan and has
// since disappeared is let through, so other settings can still be saved; writeState reports it to
// the page.
Error checkAccounts(const Programa& next, const Programa& before,
                    const std::vector<std::string>& stored) {
  for (const auto& id : missingAccounts(next, stored)) {
    if (std::find(before.Accounts.begin(), before.Accounts.end(), id) == before.Accounts.end())
      return refuse("La cuenta «" + id +
                    "» no existe: vuelve a cargar la página y elige de nuevo las cuentas.");
  }
  return {};
}

}  // namespace orvelo::plan
