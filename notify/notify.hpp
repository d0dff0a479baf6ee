// Telling the officer what a run brought: the run's report (filled by the job), a desktop
// notification that opens the page when clicked, and an e-mail report over SMTP.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "notify/desktop.hpp"
#include "plan/plan.hpp"

namespace orvelo::notify {

// ---- what a run brought ----

struct Document {
  std::string Notice;  // the notice's title
  std::string Name;    // the document's name as the portal gave it
  std::string State;   // the download row's state ("Descargado", "Incompleto (…)", "ERROR: …")
};

struct Person {
  std::string Name;
  std::string Action;  // the letter's action, as in the extract
  std::string Oficio;  // the letter's number
  std::string RFC;
  std::string CURP;
};

struct Match {
  std::string Level;     // «Coincidencia exacta», «Coincidencia probable», «Homónimo»
  std::string Customer;  // the portfolio's name
  std::string Person;    // the letter's name
  std::string Task{};    // «Qué hacer»: what the officer is to do about this match
};

struct AccountReport {
  std::string Name;
  int NewNotices = 0;
  std::vector<Document> Documents;  // every document fetched or failed in this run
  std::vector<Person> Persons;      // the persons of this run's letters
  std::vector<Match> Matches;       // screening matches of this run
  size_t MoreMatches = 0;           // matches of this run beyond those listed in Matches
  bool LoginFailed = false;
  std::vector<std::string> Problems;               // the account's problem texts, without its name
  std::vector<std::filesystem::path> Attachments;  // the run extract, the matches file
};

struct RunReport {
  bool Scheduled = false;
  base::LocalTime Started{};
  std::vector<AccountReport> Accounts;
  std::vector<std::string> Problems;  // problems of the run as a whole (the portal down…)
  std::string Result;                 // the job's result sentence
};

// Documents that arrived (downloaded whole or cut short), over all accounts.
int newDocuments(const RunReport& r);
// New documents or problems: the runs worth telling about.
bool worthTelling(const RunReport& r);
// "Orvelo: 3 documentos nuevos en 2 cuentas; 1 coincidencia con la cartera", with the
// accounts that could not sign in and the count of other problems.
std::string summary(const RunReport& r);

// ---- e-mail ----

struct Message {
  std::string Subject;
  std::string Body;  // plain text, UTF-8
  std::vector<std::filesystem::path> Attachments;
};

// The run's report in Spanish; the attachments only when `attach` (they carry personal data).
Message reportMessage(const RunReport& r, bool attach);
// What «Enviar correo de prueba» sends.
Message testMessage();

struct MailOptions {
  std::string caFile;  // trusted certificates instead of the system's (tests)
  // Opens the stored password (store::decryptPass).
  std::function<std::string(std::string_view)> unprotect;
};

// Sends `m` with the settings of `c` over SMTP (STARTTLS required, or TLS from the start).
// The error is a Spanish text beginning "no se pudo enviar el correo: " that never holds the
// password.
base::Error sendMail(const plan::Correo& c, const Message& m, const MailOptions& opts);

// «Enviar correo de prueba»: the card's settings as they stand in the page (`body`, as for
// plan::applyRequest, an empty password keeping the stored one) over the stored plan,
// with the e-mail turned on, checked and used to send testMessage(). Nothing is kept.
struct TestMail {
  base::Error refused;  // the Spanish text of settings that cannot be used
  base::Error failed;   // the Spanish text of a message that could not be sent
};
TestMail sendTestMail(const plan::Programa& stored, std::string_view body,
                      const std::function<std::string(std::string_view)>& protect,
                      const MailOptions& opts);

// ---- at the end of a run ----

struct AfterRun {
  MailOptions mail;
  Desktop desktop;
};

// When the run is worth telling: sends the e-mail report (when it is on, after any run) and
// shows the notification (after a scheduled run always, after one from the page when the
// plan says so). Returns the problem
// lines to add to the run ("Correo: …"); the notification goes on on a task of its own.
std::vector<std::string> afterRun(const RunReport& r, const plan::Programa& p,
                                  const AfterRun& hooks);

}  // namespace orvelo::notify
