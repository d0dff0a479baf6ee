/*
 * Tests the plan for scheduled downloads along its whole path: read leniently from the settings
 * file, changed strictly by a request from the page, then used to find the next start and the
 * accounts to run. The file reader drops or replaces what it cannot use, whereas applyRequest
 * answers with a Spanish message and leaves the plan as it was. Plans are often compared through
 * their written JSON, and the clock, the stored accounts and the password sealing are passed in,
 * so results do not depend on the machine.
 */
#include "plan/plan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/json_read.hpp"

namespace orvelo::plan {
namespace {

// Serves as a whole-plan comparison: two plans count as equal when they are written alike. A
// member that writePrograma leaves out would therefore go unnoticed in the tests that use it.
std::string fileForm(const Programa& p) {
  base::JsonWriter w(base::JsonWriter::Style::Indented);
  writePrograma(w, p);
  return w.str();
}

// Stands in for the real sealing of passwords. The result carries only the length, enough to tell
// a newly sealed password from the one in sample().
std::string protect(std::string_view s) { return "sealed(" + std::to_string(s.size()) + ")"; }

Programa sample() {
  Programa p;
  p.On = true;
  p.Times = {"09:00", "15:00"};
  p.Days = {1, 2, 3, 4, 5};
  p.Accounts = {"0a1b2c3d4e5f"};
  p.Extract = true;
  p.NotifyManual = true;
  // Initialised by position, so these values must follow the order in which the mail members are
  // declared; a member inserted there shifts the ones after it.
  p.Mail = {true,        "smtp.banco.mx",   465,        "tls", "oficial",
            "sealed(9)", "orvelo@banco.mx", {"a@b.mx"}, true};
  p.Registered = true;
  p.LastRun = "2026-12-21 09:00";
  p.LastResult = "Listo: 0 documento(s) descargado(s).";
  return p;
}

TEST(ProgramaFile, RoundTripsAndReadsLeniently) {
  const Programa p = sample();
  const std::string text = fileForm(p);
  // Compares text with text, so it proves that reading and writing again loses nothing the file
  // holds.
  EXPECT_EQ(fileForm(programaFromJson(base::parseJson(text))), text);

  // An older file has no member at all; anything but an object reads as the defaults.
  for (const char* absent : {"null", "[]", "\"x\"", "3"}) {
    EXPECT_EQ(fileForm(programaFromJson(base::parseJson(absent))), fileForm(Programa{})) << absent;
  }
  // Names in other letter case, unknown members, wrong types and values out of range.
  Programa q = programaFromJson(base::parseJson(R"({
    "ON": true, "Times": ["15:00", "9:00", "24:00", 7, "09:00", "09:00"], "days": [7, 0, 1, "2", 8, 1],
    "accounts": null, "extract": "yes", "future": {"x": 1},
    "mail": {"Server": "  smtp.x.mx ", "port": 70000, "security": "SSL", "to": "a@b.mx; c@d.mx"}
  })"));
  EXPECT_TRUE(q.On);
  // 24:00 is out of range and 7 is no string, so both are dropped; what remains is sorted and
  // repeats are removed.
  EXPECT_EQ(q.Times, (std::vector<std::string>{"09:00", "15:00"}));
  // 0 and 8 lie outside 1 to 7 and "2" is a string, so none of them counts.
  EXPECT_EQ(q.Days, (std::vector<int>{1, 7}));
  EXPECT_TRUE(q.Accounts.empty());
  EXPECT_FALSE(q.Extract);
  EXPECT_EQ(q.Mail.Server, "smtp.x.mx");
  // 70000 is above 65535, so the port reads as 587; the unknown security "SSL" likewise reads as
  // "starttls". A request with bad values in these members is refused instead.
  EXPECT_EQ(q.Mail.Port, 587);
  EXPECT_EQ(q.Mail.Security, "starttls");
  // A single string is accepted in place of a list and split at the semicolon, with the spaces
  // trimmed.
  EXPECT_EQ(q.Mail.To, (std::vector<std::string>{"a@b.mx", "c@d.mx"}));
}

TEST(ProgramaFile, UntouchedPlanIsLeftOutAndPlansCompareByTheirStarts) {
  EXPECT_TRUE(isDefault(Programa{}));
  EXPECT_TRUE(isDefault(programaFromJson(base::parseJson("{}"))));
  Programa p;
  p.Mail.Server = "smtp.banco.mx";  // anything the user typed keeps the member
  EXPECT_FALSE(isDefault(p));

  Programa a = sample(), b = sample();
  b.Mail.On = false;
  b.Accounts.clear();
  b.RegisterError = "x";
  EXPECT_TRUE(samePlan(a, b));  // what the system scheduler holds did not change
  // Each function changes one of the three members that decide the start times, on a fresh copy,
  // so a comparison that ignored one of them would fail on that entry.
  for (auto change : std::vector<std::function<void(Programa&)>>{
           [](Programa& x) { x.On = false; }, [](Programa& x) { x.Times = {"09:00"}; },
           [](Programa& x) { x.Days = {1}; }}) {
    Programa c = sample();
    change(c);
    EXPECT_FALSE(samePlan(a, c));
  }
}

TEST(ProgramaRequest, RefusesBadInputInSpanishAndKeepsWhatWasSaved) {
  // Each body is laid over sample(), so members it omits keep valid values and the named fault is
  // the one reported. Times must have the exact form HH:MM here, so "9:00" is refused. In the
  // address case the raw string holds JSON escapes, while the expected message holds the real
  // carriage return and line feed they decode to.
  struct Case {
    std::string body;
    std::string want;
  } refused[] = {
      {"no es json", "La solicitud no es válida."},
      {R"({"times":["25:00"]})",
       "Hora no válida: «25:00». Escribe la hora como HH:MM, de 00:00 a 23:59."},
      {R"({"times":["9:00"]})",
       "Hora no válida: «9:00». Escribe la hora como HH:MM, de 00:00 a 23:59."},
      {R"({"times":["09:60"]})",
       "Hora no válida: «09:60». Escribe la hora como HH:MM, de 00:00 a 23:59."},
      {R"({"times":["0900"]})",
       "Hora no válida: «0900». Escribe la hora como HH:MM, de 00:00 a 23:59."},
      {R"({"on":true,"days":[]})", "Elige al menos un día de la semana."},
      {R"({"on":true,"days":null})", "Elige al menos un día de la semana."},
      {R"({"on":true,"times":[]})", "Indica al menos una hora para la descarga programada."},
      {R"({"days":[0]})", "Día de la semana no válido: 0."},
      {R"({"mail":{"on":true,"server":" "}})", "Falta el servidor de correo."},
      {R"({"mail":{"on":true,"server":"smtp.banco.mx","port":0}})",
       "El puerto de correo no es válido: usa un número de 1 a 65535."},
      {R"({"mail":{"on":true,"server":"smtp.banco.mx","security":"ssl"}})",
       "Elige la seguridad del correo: STARTTLS o TLS."},
      {R"({"mail":{"on":true,"server":"smtp.banco.mx","from":""}})",
       "Falta el remitente del correo."},
      {R"({"mail":{"on":true,"server":"smtp.banco.mx","from":"orvelo@banco.mx","to":[]}})",
       "Falta al menos un destinatario del correo."},
      // An address that would smuggle in a header of its own.
      {R"({"mail":{"on":true,"server":"smtp.banco.mx","from":"o@banco.mx",)"
       R"("to":["a@b.mx\r\nBcc: x@y.mx"]}})",
       "La dirección no es válida: «a@b.mx\r\nBcc: x@y.mx»."},
      {R"({"mail":{"on":true,"server":"smtp.banco.mx","from":"sin-arroba","to":["a@b.mx"]}})",
       "La dirección no es válida: «sin-arroba»."},
  };
  for (const auto& c : refused) {
    Programa p = sample();
    // The snapshot shows that a refusal leaves nothing half applied, even when valid members come
    // before the bad one in the body.
    const std::string before = fileForm(p);
    base::Error err = applyRequest(p, c.body, protect);
    EXPECT_EQ(err.message(), c.want) << c.body;
    EXPECT_EQ(fileForm(p), before) << c.body;
  }
}

TEST(ProgramaRequest, AppliesWhatItIsGivenAndKeepsTheRest) {
  Programa p = sample();
  ASSERT_TRUE(applyRequest(p,
                           R"({"On":true,"times":[" 15:00","07:30","15:00"],"days":[5,1,5],)"
                           R"("accounts":["b","a","b"],"mail":{"to":"x@y.mx, z@y.mx","pass":""}})",
                           protect)
                  .ok());
  // The leading space of " 15:00" is trimmed, the repeat removed and the rest sorted; days and
  // accounts are treated the same way.
  EXPECT_EQ(p.Times, (std::vector<std::string>{"07:30", "15:00"}));
  EXPECT_EQ(p.Days, (std::vector<int>{1, 5}));
  EXPECT_EQ(p.Accounts, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.Mail.To, (std::vector<std::string>{"x@y.mx", "z@y.mx"}));
  EXPECT_EQ(p.Mail.PassEnc, "sealed(9)");  // an empty password keeps the stored one
  // The request has a mail object without a server: members missing from it keep their values
  // instead of being cleared.
  EXPECT_EQ(p.Mail.Server, "smtp.banco.mx");
  EXPECT_TRUE(p.Registered);  // recorded members are the program's, not the request's
  EXPECT_EQ(p.LastRun, "2026-12-21 09:00");

  ASSERT_TRUE(applyRequest(p, R"({"mail":{"pass":"otra"}})", protect).ok());
  // "otra" has four bytes, so sealed(4) shows that the new password went through protect.
  EXPECT_EQ(p.Mail.PassEnc, "sealed(4)");
  // Off, the day and time lists may be empty.
  ASSERT_TRUE(applyRequest(p, R"({"on":false,"days":[],"times":[]})", protect).ok());
  EXPECT_FALSE(p.On);
}

TEST(NextRun, FindsTheFirstPlannedStartAfterNow) {
  Programa p;
  p.On = true;
  p.Times = {"09:00", "15:00"};
  // Days run from 1 for Monday to 7 for Sunday, so this plan covers the working week.
  p.Days = {1, 2, 3, 4, 5};  // 2026-12-21 is a Monday
  struct Case {
    base::LocalTime now;
    std::string want;
  } cases[] = {
      {{2026, 12, 21, 8, 59, 59}, "2026-12-21 09:00"},
      {{2026, 12, 21, 9, 0, 0}, "2026-12-21 15:00"},  // a start at this very minute is past
      {{2026, 12, 21, 15, 0, 0}, "2026-12-22 09:00"},
      {{2026, 12, 25, 16, 0, 0}, "2026-12-28 09:00"},   // Friday evening → Monday
      {{2026, 12, 31, 23, 59, 0}, "2027-01-01 09:00"},  // across the year
      {{2028, 2, 28, 16, 0, 0}, "2028-02-29 09:00"},    // leap day
  };
  for (const auto& c : cases) {
    auto next = nextRun(p, c.now);
    // Guards the dereference below, since nextRun returns an empty optional when there is no start
    // to give.
    ASSERT_TRUE(next.has_value()) << c.want;
    EXPECT_EQ(formatLocal(*next), c.want);
  }
  Programa sunday = p;
  sunday.Days = {7};
  // It is Sunday 27 December, one minute after the last start, so the answer is the same weekday a
  // week later. A search covering today and the next six days would miss it.
  EXPECT_EQ(formatLocal(*nextRun(sunday, {2026, 12, 27, 15, 1, 0})), "2027-01-03 09:00");
  Programa off = p;
  off.On = false;
  EXPECT_FALSE(nextRun(off, {2026, 12, 21, 8, 0, 0}));

  base::JsonWriter w;
  writeState(w, p, {2026, 12, 21, 8, 0, 0}, {});
  // The text searched for has no space after the colon, so it relies on the default layout of
  // JsonWriter, not the indented one used for the file.
  EXPECT_NE(w.str().find(R"("next":"2026-12-21 09:00")"), std::string::npos) << w.str();
}

// A plan may name only accounts that exist; one deleted since stays named, and the page
// is told.
TEST(PlanAccounts, UnknownOnesAreRefusedAndDeletedOnesShown) {
  Programa before;
  before.Accounts = {"a00000000001", "a00000000002"};
  // The second account of the plan is no longer stored. It may still be sent back because the plan
  // named it before; ffffffffffff is neither stored nor named before, so it is refused. An empty
  // refusal text means the choice was accepted.
  const std::vector<std::string> stored = {"a00000000001"};
  struct Case {
    std::vector<std::string> accounts;
    std::string refusal;
  } cases[] = {
      {{}, ""},
      {{"a00000000001"}, ""},
      {{"a00000000001", "a00000000002"}, ""},
      {{"a00000000001", "ffffffffffff"},
       "La cuenta «ffffffffffff» no existe: vuelve a cargar la página y elige de nuevo las "
       "cuentas."},
  };
  for (const auto& c : cases) {
    Programa next = before;
    next.Accounts = c.accounts;
    EXPECT_EQ(checkAccounts(next, before, stored).message(), c.refusal);
  }

  // With nothing missing the member is null, not an empty list. The message depends on what is
  // left: one of two accounts gone asks for a new choice, while both gone adds that nothing will
  // be downloaded.
  struct Shown {
    std::vector<std::string> stored;
    std::string members;
  } shown[] = {
      {{"a00000000001", "a00000000002"}, R"("missingAccounts":null,"accountsProblem":"")"},
      {{"a00000000001"},
       R"("missingAccounts":["a00000000002"],"accountsProblem":"Una cuenta elegida para la )"
       R"(descarga programada ya no existe: elige de nuevo las cuentas.")"},
      {{},
       R"("missingAccounts":["a00000000001","a00000000002"],"accountsProblem":"2 cuentas )"
       R"(elegidas para la descarga programada ya no existen: no se descargará nada hasta )"
       R"(que elijas otras.")"},
  };
  for (const auto& c : shown) {
    base::JsonWriter w;
    writeState(w, before, {2026, 12, 21, 8, 0, 0}, c.stored);
    // One search covers both members, so they must be written next to each other and in this
    // order.
    EXPECT_NE(w.str().find(c.members), std::string::npos) << w.str();
  }
}

TEST(RunAccounts, IncludedAccountsThatStillExistInStoredOrder) {
  Programa p;
  // An empty choice means all stored accounts, not none.
  EXPECT_EQ(runAccounts(p, {"a", "b", "c"}), (std::vector<std::string>{"a", "b", "c"}));
  p.Accounts = {"c", "a", "gone"};
  // The order comes from the stored list, so the choice {"c", "a"} runs as a, c, and "gone" is
  // passed over silently.
  EXPECT_EQ(runAccounts(p, {"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace orvelo::plan
