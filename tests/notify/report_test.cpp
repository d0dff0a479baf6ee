/*
 * Checks how the report of a download run is put into words for the user. Two small builders fill
 * account reports by hand, and the tests combine them into a RunReport. A table of runs goes
 * through summary and worthTelling together, so the wording and the decision to tell are checked
 * on the same data. A single, fully filled run then goes through reportMessage, once without
 * attachments and once with them.
 */
#include <gtest/gtest.h>

#include "notify/notify.hpp"

namespace orvelo::notify {
namespace {

AccountReport account(std::string name, std::vector<std::string> states) {
  AccountReport a;
  a.Name = std::move(name);
  // One document per state, all of the same notice and name, so only the state decides how a
  // document is counted.
  for (auto& s : states) a.Documents.push_back({"Aviso", "Oficio", std::move(s)});
  return a;
}

AccountReport failedLogin(std::string name) {
  AccountReport a;
  a.Name = std::move(name);
  a.LoginFailed = true;
  // The table below expects this line not to be counted as a download problem: a failed login has
  // its own wording in the summary.
  a.Problems = {"no se pudo iniciar sesión: revisa usuario y contraseña"};
  return a;
}

TEST(Summary, CountsWhatArrivedAndWhatWentWrong) {
  AccountReport withMatch = account("Banco Sur", {"Descargado"});
  withMatch.Matches = {{"Coincidencia exacta", "JUAN PEREZ", "JUAN PÉREZ"}};
  // The state that starts with ERROR is the only sign of trouble here, since the account has no
  // problem lines.
  AccountReport brokenDoc = account("Banco Este", {"ERROR: tiempo agotado"});
  brokenDoc.Problems = {};
  struct Case {
    std::vector<AccountReport> accounts;
    std::vector<std::string> runProblems;
    std::string want;
    bool tell;
  } cases[] = {
      {{account("Banco Norte", {"Descargado", "Incompleto (el portal entregó el archivo cortado)"}),
        withMatch},
       {},
       "Orvelo: 3 documentos nuevos en 2 cuentas; 1 coincidencia con la cartera",
       true},
      {{account("Banco Norte", {"Descargado"})}, {}, "Orvelo: 1 documento nuevo en 1 cuenta", true},
      // A copy found on disk is not news; a document that failed is a problem to tell.
      {{account("Banco Norte", {"Ya existía"})}, {}, "Orvelo: no hay avisos nuevos", false},
      {{account("Banco Norte", {"Ya existía"}), brokenDoc},
       {},
       "Orvelo: 1 documento con error",
       true},
      {{failedLogin("Banco Norte")},
       {},
       "Orvelo: no se pudo entrar con la cuenta Banco Norte",
       true},
      {{failedLogin("A"), failedLogin("B"), failedLogin("C")},
       {},
       "Orvelo: no se pudo entrar con las cuentas A, B y C",
       true},
      {{account("Banco Norte", {"Descargado"}), failedLogin("Banco Sur")},
       {"Se detuvo la descarga"},
       "Orvelo: 1 documento nuevo en 1 cuenta; no se pudo entrar con la cuenta Banco Sur; "
       "1 problema en la descarga",
       true},
      {{}, {}, "Orvelo: no hay avisos nuevos", false},
  };
  for (const auto& c : cases) {
    RunReport r;
    r.Accounts = c.accounts;
    r.Problems = c.runProblems;
    EXPECT_EQ(summary(r), c.want);
    // The cases have no names, so the expected summary is printed to tell which one failed.
    EXPECT_EQ(worthTelling(r), c.tell) << c.want;
  }
}

TEST(ReportMessage, HoldsEachAccountsNewsAndAttachesOnlyWhenAsked) {
  RunReport r;
  r.Scheduled = true;
  r.Started = {2026, 12, 21, 9, 0, 0};
  r.Result = "Listo: 1 documento(s) descargado(s).";
  AccountReport a = account("Banco Norte", {"Descargado"});
  // Set by hand; the builder fills only the name and the documents.
  a.NewNotices = 1;
  // The last field is empty, and the expected line closes its bracket right after the RFC, with no
  // empty label.
  a.Persons = {{"JOSÉ NÚÑEZ", "Alta", "214-4/123", "NUJO800101AB1", ""}};
  a.Matches = {{"Coincidencia probable", "JOSE NUNEZ", "JOSÉ NÚÑEZ", "Verificar y bloquear"}};
  a.Problems = {"extracción: 1 oficio ilegible"};
  a.Attachments = {"/tmp/x/Extracto de oficios 2026-12-21 0900.csv"};
  r.Accounts = {a};
  // One problem of the run and one of the account add up to the "2 problemas" in the subject.
  r.Problems = {"Correo: no se pudo enviar el correo: x"};

  Message m = reportMessage(r, false);
  EXPECT_EQ(m.Subject,
            "Orvelo: 1 documento nuevo en 1 cuenta; 1 coincidencia con la cartera; "
            "2 problemas en la descarga");
  for (const char* part :
       {"Descarga programada del 21/12/2026 a las 09:00.", "Listo: 1 documento(s) descargado(s).",
        "== Banco Norte ==", "Avisos nuevos: 1", "  • Oficio — Aviso (Descargado)",
        "  • JOSÉ NÚÑEZ — Alta (oficio 214-4/123; RFC NUJO800101AB1)",
        "  • Coincidencia probable: JOSE NUNEZ — JOSÉ NÚÑEZ. Qué hacer: Verificar y bloquear\n",
        "  • extracción: 1 oficio ilegible",
        "Problemas de la descarga:\n  • Correo: no se pudo enviar el correo: x"}) {
    // Each part is searched for on its own, so neither the order of the sections nor the text
    // between them is fixed here.
    EXPECT_NE(m.Body.find(part), std::string::npos) << part << "\n" << m.Body;
  }
  EXPECT_TRUE(m.Attachments.empty());
  // The path is passed on as it stands; the test never creates that file.
  EXPECT_EQ(reportMessage(r, true).Attachments, a.Attachments);
}

}  // namespace
}  // namespace orvelo::notify
