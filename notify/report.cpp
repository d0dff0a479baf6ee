/*
 * Turns a finished RunReport into Spanish text: a one-line summary and the full body of the mail.
 * The small counting helpers serve both worthTelling and summary, so the decision to tell and the
 * words told rest on the same numbers. reportMessage uses the summary as subject and opening line,
 * then goes through the accounts in order. The report is only read, and the sending happens
 * elsewhere.
 */
#include "base/text.hpp"
#include "notify/notify.hpp"

namespace orvelo::notify {

namespace {

std::string count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Downloaded whole or cut short; a copy found on disk is not news.
bool arrived(const Document& d) {
  // rfind from position 0 can match only at the start, so "Incompleto" counts whatever follows it,
  // while "Descargado" must be the whole state.
  return d.State == "Descargado" || d.State.rfind("Incompleto", 0) == 0;
}

bool failed(const Document& d) { return d.State.rfind("ERROR", 0) == 0; }

size_t failedDocuments(const RunReport& r) {
  size_t n = 0;
  for (const auto& a : r.Accounts) {
    for (const auto& d : a.Documents) n += failed(d);
  }
  return n;
}

// "A", "A y B", "A, B y C".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " y " : ", ";
    out += names[i];
  }
  return out;
}

std::string twoDigits(int v) { return base::padLeft(std::to_string(v), 2); }

std::vector<std::string> failedLogins(const RunReport& r) {
  std::vector<std::string> names;
  for (const auto& a : r.Accounts) {
    if (a.LoginFailed) names.push_back(a.Name);
  }
  return names;
}

// Counts the problems that summary does not name otherwise. An account that could not sign in is
// already listed by name, so one of its texts is taken off: three texts count as two. With no
// texts nothing is subtracted, which keeps the unsigned sum from wrapping below zero.
size_t otherProblems(const RunReport& r) {
  size_t n = r.Problems.size();
  for (const auto& a : r.Accounts) n += a.Problems.size() - (a.LoginFailed && !a.Problems.empty());
  return n;
}

size_t matches(const RunReport& r) {
  size_t n = 0;
  // Matches holds only those listed one by one, so the total needs the rest added.
  for (const auto& a : r.Accounts) n += a.Matches.size() + a.MoreMatches;
  return n;
}

void bullet(std::string& out, const std::string& text) { out += "  • " + text + "\n"; }

}  // namespace

int newDocuments(const RunReport& r) {
  int n = 0;
  for (const auto& a : r.Accounts) {
    for (const auto& d : a.Documents) n += arrived(d);
  }
  return n;
}

// Screening matches do not count here: a run with matches but no new document, error or problem is
// not told.
bool worthTelling(const RunReport& r) {
  return newDocuments(r) > 0 || !failedLogins(r).empty() || otherProblems(r) > 0 ||
         failedDocuments(r) > 0;
}

std::string summary(const RunReport& r) {
  std::vector<std::string> parts;
  if (int docs = newDocuments(r); docs > 0) {
    // Each account counts once, however many documents it brought, hence the break. Two documents
    // in one account and one in another give "3 documentos nuevos en 2 cuentas".
    size_t accounts = 0;
    for (const auto& a : r.Accounts) {
      for (const auto& d : a.Documents) {
        if (arrived(d)) {
          ++accounts;
          break;
        }
      }
    }
    parts.push_back(count(static_cast<size_t>(docs), "documento nuevo", "documentos nuevos") +
                    " en " + count(accounts, "cuenta", "cuentas"));
  }
  if (size_t m = matches(r); m > 0)
    parts.push_back(count(m, "coincidencia", "coincidencias") + " con la cartera");
  if (auto names = failedLogins(r); !names.empty()) {
    parts.push_back(std::string("no se pudo entrar con ") +
                    (names.size() == 1 ? "la cuenta " : "las cuentas ") + listed(names));
  }
  if (size_t f = failedDocuments(r); f > 0)
    parts.push_back(count(f, "documento con error", "documentos con error"));
  if (size_t p = otherProblems(r); p > 0)
    parts.push_back(count(p, "problema", "problemas") + " en la descarga");
  // Reached when every count is zero, so the subject is never a bare "Orvelo: ".
  if (parts.empty()) return "Orvelo: no hay avisos nuevos";
  std::string out = "Orvelo: ";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

Message reportMessage(const RunReport& r, bool attach) {
  Message m;
  m.Subject = summary(r);
  const auto& t = r.Started;
  std::string& b = m.Body;
  b = m.Subject + "\n\n";
  b += std::string(r.Scheduled ? "Descarga programada" : "Descarga iniciada desde la página") +
       " del " + twoDigits(t.day) + "/" + twoDigits(t.month) + "/" + std::to_string(t.year) +
       " a las " + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ".\n";
  if (!r.Result.empty()) b += r.Result + "\n";
  for (const auto& a : r.Accounts) {
    b += "\n== " + a.Name + " ==\n";
    b += "Avisos nuevos: " + std::to_string(a.NewNotices) + "\n";
    if (!a.Documents.empty()) {
      b += "Documentos:\n";
      for (const auto& d : a.Documents) bullet(b, d.Name + " — " + d.Notice + " (" + d.State + ")");
    }
    if (!a.Persons.empty()) {
      b += "Personas en los oficios:\n";
      for (const auto& p : a.Persons) {
        std::string line = p.Name + " — " + (p.Action.empty() ? "sin acción" : p.Action);
        // Each identifier puts a separator before itself only if another came first. With no
        // letter number, an RFC and a CURP give "RFC …; CURP …", and with none of the three the
        // brackets are left out.
        std::string ids;
        if (!p.Oficio.empty()) ids += "oficio " + p.Oficio;
        if (!p.RFC.empty()) ids += (ids.empty() ? "" : "; ") + std::string("RFC ") + p.RFC;
        if (!p.CURP.empty()) ids += (ids.empty() ? "" : "; ") + std::string("CURP ") + p.CURP;
        bullet(b, ids.empty() ? line : line + " (" + ids + ")");
      }
    }
    if (!a.Matches.empty()) {
      b += "Coincidencias con la cartera:\n";
      for (const auto& x : a.Matches) {
        bullet(b, x.Level + ": " + x.Customer + " — " + x.Person +
                      (x.Task.empty() ? "" : ". Qué hacer: " + x.Task));
      }
      if (a.MoreMatches > 0) {
        bullet(b, "y " + count(a.MoreMatches, "coincidencia más", "coincidencias más") +
                      " en el archivo «Coincidencias…» adjunto");
      }
    }
    // Every text is shown, the one about a failed sign-in included, although otherProblems leaves
    // one out of its count.
    if (!a.Problems.empty()) {
      b += "Problemas:\n";
      for (const auto& p : a.Problems) bullet(b, p);
    }
    // The body is the same either way; only the files depend on attach. Paths are not checked
    // here, as sendMail skips those that are not regular files.
    if (attach)
      m.Attachments.insert(m.Attachments.end(), a.Attachments.begin(), a.Attachments.end());
  }
  if (!r.Problems.empty()) {
    b += "\nProblemas de la descarga:\n";
    for (const auto& p : r.Problems) bullet(b, p);
  }
  b += "\nAbre Orvelo para ver el detalle.\n";
  return m;
}

Message testMessage() {
  // With no attachments, the test mail carries just the text part.
  return {"Orvelo: correo de prueba",
          "Este es un correo de prueba de Orvelo.\n\nSi lo recibes, los informes de las descargas "
          "llegarán a esta dirección.\n",
          {}};
}

}  // namespace orvelo::notify
