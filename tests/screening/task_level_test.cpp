// The level of a pair follows from what agrees and what differs, whatever the way it was
// found, and the task («Qué hacer») from the level and the kind of letter.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "screening/internal.hpp"
#include "screening/screening.hpp"

namespace orvelo::screening {
namespace {

// The letter kinds as the extract's «Acción» and «Detalle» write them.
struct Kind {
  const char* accion;
  const char* detalle;
  LetterKind want;
};
const Kind kKinds[] = {
    {"Agregar", "Incorporación a la Lista de Personas Bloqueadas", LetterKind::Block},
    {"Agregar", "Incorporación por el Consejo de Seguridad de la ONU, resolución 2231 (2015)",
     LetterKind::Block},
    {"Agregar", "Modificación en la Lista (Consejo de Seguridad de la ONU)", LetterKind::Block},
    {"Agregar", "Se revoca una eliminación provisional (vuelve a la lista)", LetterKind::Block},
    {"Quitar", "Eliminación de la Lista de Personas Bloqueadas", LetterKind::Unblock},
    {"Quitar",
     "Eliminación de la Lista por resolución de la UIF (reanudar operaciones); Procedimiento "
     "Administrativo 12/2024",
     LetterKind::Unblock},
    {"Quitar", "Reanudar operaciones (resolución judicial)", LetterKind::Unblock},
    {"Quitar", "Aclaración: no aplica el bloqueo a esta persona", LetterKind::Clear},
    // An extract saved over without its detail keeps the list's verb.
    {"Agregar", "", LetterKind::Block},
    {"Quitar", "", LetterKind::Unblock},
    // A detail that contradicts its verb, or no verb: nothing to act on blindly.
    {"Quitar", "Incorporación a la Lista de Personas Bloqueadas", LetterKind::Unknown},
    {"Agregar", "Aclaración: no aplica el bloqueo a esta persona", LetterKind::Unknown},
    {"", "", LetterKind::Unknown},
    {"", "Incorporación a la Lista de Personas Bloqueadas", LetterKind::Unknown},
};

TEST(Task, FromTheLetterKindAndTheLevel) {
  struct Row {
    LetterKind kind;
    std::array<const char*, 2> exactProbable;
  };
  const Row table[] = {
      {LetterKind::Block, {"Bloquear de inmediato", "Verificar y bloquear"}},
      {LetterKind::Unblock, {"Reanudar servicios", "Verificar antes de reanudar"}},
      {LetterKind::Clear,
       {"No bloquear: la UIF aclaró que no es la persona bloqueada",
        "Verificar: no bloquear solo si es la persona que la UIF aclaró"}},
      {LetterKind::Unknown,
       {"Revisar el oficio: no se reconoció qué ordena",
        "Revisar el oficio: no se reconoció qué ordena"}},
  };
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(std::string(k.accion) + " / " + k.detalle);
    ExtractEntry letter;
    letter.nombre = "JUAN PÉREZ LÓPEZ";
    letter.rfc = "PELJ8001012AA";
    letter.fechaNac = "01/01/1980";
    letter.accion = k.accion;
    letter.detalle = k.detalle;
    EXPECT_EQ(letterKind(letter), k.want);
    // One customer per level: the same RFC, the name alone, the name with another birth.
    const std::vector<Customer> customers = {{"E", "JUAN PEREZ LOPEZ", "PELJ8001012AA", "", ""},
                                             {"P", "JUAN PEREZ LOPEZ", "", "", ""},
                                             {"H", "JUAN PEREZ LOPEZ", "", "", "05/05/1985"}};
    const auto m = matchCustomers(customers, {letter});
    ASSERT_EQ(m.size(), 3u);
    const Row& row = *std::find_if(std::begin(table), std::end(table),
                                   [&](const Row& r) { return r.kind == k.want; });
    EXPECT_EQ(m[0].level, Level::Exacta);
    EXPECT_EQ(m[0].task, row.exactProbable[0]);
    EXPECT_EQ(m[1].level, Level::Probable);
    EXPECT_EQ(m[1].task, row.exactProbable[1]);
    // A homonym is never given the letter's order, whatever the letter.
    EXPECT_EQ(m[2].level, Level::Homonimo);
    EXPECT_EQ(m[2].task, "Sin acción: homónimo (difiere: Fecha de nacimiento)");
  }
}

// The cases an officer met: the same full name with another birth date is a homonym with
// the difference named, also beside a key the OCR left doubtful; a letter that clears a
// homonym tells its person not to be blocked and leaves the other of the same name alone.
TEST(Task, ReportedCases) {
  ExtractEntry pedro;
  pedro.nombre = "PEDRO RAMÍREZ TREVIÑO";
  pedro.rfc = "RATP570310JWA";
  pedro.curp = "RATP570310HSPMRD06";
  pedro.fechaNac = "10/03/1957";
  pedro.accion = "Agregar";
  pedro.detalle = "Incorporación a la Lista de Personas Bloqueadas";
  ExtractEntry hugo = pedro;
  hugo.nombre = "HUGO SALINAS";
  hugo.rfc = "SAHU960521RF6";
  hugo.curp = "SAXH960521HMCLXG18";
  hugo.fechaNac = "21/05/1996";
  for (const char* note : {"", "CURP dudosa (OCR)", "RFC dudoso (OCR); CURP dudosa (OCR)"}) {
    SCOPED_TRACE(note);
    pedro.revisar = hugo.revisar = note;
    const auto m = matchCustomers({{"1", "Pedro Ramírez Treviño", "", "", "15/08/1990"},
                                   {"2", "HUGO SALINAS", "", "", "02/02/1990"}},
                                  {pedro, hugo});
    ASSERT_EQ(m.size(), 2u);
    for (const Match& x : m) {
      EXPECT_EQ(x.level, Level::Homonimo);
      EXPECT_EQ(x.fields, "Nombre");
      EXPECT_EQ(x.differ, "Fecha de nacimiento");
      EXPECT_EQ(x.task, "Sin acción: homónimo (difiere: Fecha de nacimiento)");
    }
  }

  ExtractEntry cleared;
  cleared.nombre = "ROSA MARÍA LÓPEZ DÍAZ";
  cleared.rfc = "LODR7005129K3";
  cleared.fechaNac = "12/05/1970";
  cleared.accion = "Quitar";
  cleared.detalle = "Aclaración: no aplica el bloqueo a esta persona";
  const auto m = matchCustomers({{"A", "ROSA MARIA LOPEZ DIAZ", "LODR7005129K3", "", ""},
                                 {"B", "ROSA MARIA LOPEZ DIAZ", "", "", "03/09/1982"}},
                                {cleared});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].customer, 0u);
  EXPECT_EQ(m[0].task, "No bloquear: la UIF aclaró que no es la persona bloqueada");
  EXPECT_EQ(m[1].level, Level::Homonimo);
  EXPECT_EQ(m[1].task, "Sin acción: homónimo (difiere: Fecha de nacimiento)");
}

// Every name match kind against every state of each identifier.
TEST(Level, FollowsItsDefinitionForEveryCombination) {
  enum State { Equal, Different, Absent, Doubtful };
  enum NameKind { Strict, Loose, Alias, NoName };
  struct Combo {
    NameKind name;
    State rfc, curp, birth;
  };
  std::vector<Combo> combos;
  for (NameKind n : {Strict, Loose, Alias, NoName}) {
    for (State r : {Equal, Different, Absent, Doubtful}) {
      for (State c : {Equal, Different, Absent, Doubtful}) {
        for (State b : {Equal, Different, Absent, Doubtful}) combos.push_back({n, r, c, b});
      }
    }
  }
  auto records = [](const Combo& x, size_t i) {
    Customer c{std::to_string(i), "", "", "", ""};
    ExtractEntry e;
    e.nombre = "JUAN PÉREZ LÓPEZ";
    e.alias = "EL GÜERO";
    e.rfc = "PELJ8001012AA";
    e.curp = "PELJ800101HDFRPN01";
    e.fechaNac = "01/01/1980";
    e.accion = "Agregar";
    c.name = x.name == Strict  ? "Juan Pérez López"
             : x.name == Loose ? "JUAN PEREZ"
             : x.name == Alias ? "EL GUERO"
                               : "PEDRO SOTO RUIZ";
    const char* otherRfc = "PELJ8001013B7";
    const char* otherCurp = "PELJ800101HJCRPN08";
    c.rfc = x.rfc == Equal ? e.rfc : x.rfc == Absent ? "" : otherRfc;
    c.curp = x.curp == Equal ? e.curp : x.curp == Absent ? "" : otherCurp;
    c.birth = x.birth == Equal       ? "01/01/1980"
              : x.birth == Different ? "05/05/1985"
              : x.birth == Doubtful  ? "01/01/1981"
                                     : "";
    // A doubtful key is one the letter's OCR noted; the doubtful birth date is one digit
    // off beside such a key, as a date read off a misread key would be.
    std::string notes;
    if (x.rfc == Doubtful || x.birth == Doubtful) notes = "RFC dudoso (OCR)";
    if (x.curp == Doubtful) notes += std::string(notes.empty() ? "" : "; ") + "CURP dudosa (OCR)";
    e.revisar = notes;
    return std::pair{c, e};
  };
  std::vector<Customer> all;
  std::vector<ExtractEntry> letters;
  for (size_t i = 0; i < combos.size(); ++i) {
    auto [c, e] = records(combos[i], i);
    all.push_back(c);
    letters.push_back(e);
  }
  // The same pairs among all the others: the level of a pair is its own.
  const auto together = matchCustomers(all, letters);

  for (size_t i = 0; i < combos.size(); ++i) {
    const Combo& x = combos[i];
    SCOPED_TRACE("name " + std::to_string(x.name) + " rfc " + std::to_string(x.rfc) + " curp " +
                 std::to_string(x.curp) + " birth " + std::to_string(x.birth));
    // What each identifier says once doubt is taken into account.
    const bool rfcNoted = x.rfc == Doubtful || x.birth == Doubtful;
    const Agree rfc = x.rfc == Equal                    ? Agree::Same
                      : x.rfc == Different && !rfcNoted ? Agree::Differ
                                                        : Agree::Absent;
    const Agree curp = x.curp == Equal       ? Agree::Same
                       : x.curp == Different ? Agree::Differ
                                             : Agree::Absent;
    const Agree birth = x.birth == Equal       ? Agree::Same
                        : x.birth == Different ? Agree::Differ
                                               : Agree::Absent;
    const bool idSame = rfc == Agree::Same || curp == Agree::Same;
    const bool differs = rfc == Agree::Differ || curp == Agree::Differ || birth == Agree::Differ;
    std::optional<Level> want;
    if (x.name != NoName) {
      if (differs) {
        want = idSame ? Level::Probable : Level::Homonimo;
      } else if (idSame || (x.name != Loose && birth == Agree::Same)) {
        want = Level::Exacta;
      } else {
        want = Level::Probable;
      }
    } else if (idSame) {
      want = differs ? Level::Probable : Level::Exacta;
    }

    auto [c, e] = records(x, i);
    const auto alone = matchCustomers({c}, {e});
    std::vector<const Match*> paired;
    for (const Match& m : together) {
      if (m.customer == i && m.entry == i) paired.push_back(&m);
    }
    if (!want) {
      EXPECT_TRUE(alone.empty());
      EXPECT_TRUE(paired.empty());
      continue;
    }
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(paired.size(), 1u);
    const Match& m = alone[0];
    EXPECT_EQ(levelText(m.level), levelText(*want));
    EXPECT_EQ(paired[0]->level, m.level);
    EXPECT_EQ(paired[0]->fields, m.fields);

    // «Difiere en» names exactly what differs, «Coincide en» never a key that differs, and
    // both agree with the level.
    std::string differ;
    for (auto [agree, label] :
         {std::pair{rfc, "RFC"}, {curp, "CURP"}, {birth, "Fecha de nacimiento"}}) {
      if (agree == Agree::Differ) differ += (differ.empty() ? "" : ", ") + std::string(label);
    }
    EXPECT_EQ(m.differ, differ);
    const bool fieldsHaveKey =
        m.fields.find("RFC") != std::string::npos || m.fields.find("CURP") != std::string::npos;
    EXPECT_EQ(fieldsHaveKey, idSame);
    if (m.level == Level::Exacta) {
      EXPECT_EQ(m.differ, "");
    }
    if (m.level == Level::Homonimo) {
      EXPECT_NE(m.differ, "");
      EXPECT_EQ(m.task, "Sin acción: homónimo (difiere: " + m.differ + ")");
    } else {
      EXPECT_EQ(m.task,
                m.level == Level::Exacta ? "Bloquear de inmediato" : "Verificar y bloquear");
    }
    if (m.level == Level::Probable) {
      EXPECT_TRUE(m.differ.empty() || idSame);
    }
    EXPECT_EQ(m.fields.find("Fecha de nacimiento parecida") != std::string::npos,
              x.birth == Doubtful);
  }
}

}  // namespace
}  // namespace orvelo::screening
