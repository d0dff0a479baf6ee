#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "parser/internal.hpp"
#include "parser/parser.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::parser {
namespace {

std::string letter(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    s += l;
    s += "\r\n";
  }
  return s;
}

Record only(const std::vector<Record>& rs) {
  EXPECT_EQ(rs.size(), 1u);
  return rs.empty() ? Record{} : rs[0];
}

TEST(ParseOficio, WorkedExample) {
  Record want;
  want.FechaOficio = "07/03/2025";
  want.Nombre = "JUAN PEREZ LOPEZ";
  // A key built from the name by the keys' rules, with its check character: one that does
  // not fit the name or fails its check is flagged for review (DoubtfulKeysAreNoted).
  want.RFC = "PELJ800101AA8";
  want.FechaNac = "01/01/1980";
  want.Accion = "Quitar";
  want.Detalle = "Eliminación de la Lista de Personas Bloqueadas";
  want.Oficio = "110/G/12345/2025";
  want.Acuerdo = "25/2024";
  std::string text =
      letter({"Ciudad de México, a 7 de marzo de 2025", "Oficio No. 110/G/12345/2025",
              "ASUNTO: Se elimina de la Lista de Personas Bloqueadas", "PRESENTE",
              "Con fundamento en el Acuerdo 25/2024, se comunica que SE ELIMINA DE "
              "LA LISTA DE PERSONAS BLOQUEADAS A:",
              "1. JUAN PEREZ LOPEZ PELJ800101AA8", "=====PAGE=====", "DE ACUERDO CON lo anterior"});
  EXPECT_EQ(ParseOficio(text), std::vector<Record>{want});
}

TEST(ParseOficio, EmptyTextIsAnUnknownLetter) {
  Record want;
  want.Revisar = "No se reconoció el tipo de oficio";
  EXPECT_EQ(ParseOficio(""), std::vector<Record>{want});
}

TEST(ParseOficio, LetterNumber) {
  struct Case {
    std::string text, hint, want;
  } cases[] = {
      {"OFICIO NO. 110/6/12345/2025", "", "110/G/12345/2025"},
      {"DE LO CONTENCIOSO OFICIO NO. 110/6/12345/2025", "", "110/K/12345/2025"},
      {"OFICIO NO. 110/6/12345/2025", "110 H 12345 2025", "110/H/12345/2025"},
      {"OFICIO NO. 110/6/12345/2025", "110 H 99999 2025", "110/G/12345/2025"},
      {"OFICIO 1 10/G/I2345/2025", "", "110/G/12345/2025"},
      {"Oficio núm.: 110/K/0O123/2024", "", "110/K/00123/2024"},
      {"sin numero", "Oficio 110-b-4567_2023.pdf", "110/B/4567/2023"},
      {"sin numero", "Oficio_110-B-4567_2023.pdf", ""},  // no word boundary after _
      {"CIUDAD 110/G/12345/2025 PRESENTE", "", "110/G/12345/2025"},
      {"PRESENTE y luego 110/G/12345/2025", "", "110/G/12345/2025"},
      {"PREAMBULO PRESENTE y luego 110/G/12345/2025", "", ""},
      {"nada", "", ""},
      // As a scan leaves it: a blank inside the digits, the kind letter of a bare number
      // read as a digit.
      {"Oficio: 215/C/335 15/2024", "", "215/C/33515/2024"},
      {"Ciudad de Mexico 110/6/66067/2024 ASUNTO PRESENTE", "", "110/G/66067/2024"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> hints;
    if (!c.hint.empty()) hints.push_back(c.hint);
    EXPECT_EQ(ParseOficio(c.text, hints)[0].Oficio, c.want) << c.text << " / " << c.hint;
  }
}

TEST(ParseOficio, LetterDateAndAgreement) {
  struct Case {
    std::string text, date, acuerdo;
  } cases[] = {
      {"CIUDAD DE MEXICO, A 5 DE SETIEMBRE DE 2024", "05/09/2024", ""},
      {"CIUDAD DE MEXICO, A 5 DE SEPT DE 2024", "", ""},
      {"Ciudad de México a I5 de Enero de 2023", "15/01/2023", ""},
      {"CIUDAD DE MEXIC0., A 01 DE ABRIL DE 2022 Acuerdo 12 / 2021", "01/04/2022", "12/2021"},
      // The place-and-date line as a scan leaves it: stray marks, «a» lost or read as a
      // dash, a misread letter in the city or in the month.
      {"Ciudad de México, a 09 de setiembre .de 2024", "09/09/2024", ""},
      {"Ciudad de México, - 25 de febrero de 2025", "25/02/2025", ""},
      {"Ciudad de México, 09 de junio de 2023", "09/06/2023", ""},
      {"Ctudad de México a 30 de junio de 2025", "30/06/2025", ""},
      {"Ciudad de México, 23 de eneto de 2025", "23/01/2025", ""},
      {"Ciudad de MEX1CO, a 2S de mayo de 2O24", "25/05/2024", ""},
      {"Ciudad de. México, a 5 de septiembre de 2024", "05/09/2024", ""},
      // The month broken by a blank, a letter lost with it.
      {"Ciudad de México, a 14 de sept iembre de 2023", "14/09/2023", ""},
      {"Ciudad de México, a 21 de nov embre de 2025", "21/11/2025", ""},
      // Never a date the line does not hold: a month one letter from two months, a day no
      // month has, a date in the body of the letter.
      {"Ciudad de México, 5 de jumio de 2024", "", ""},
      {"Ciudad de México, 45 de mayo de 2024", "", ""},
      {"Ciudad de México. El 25 de agosto de 2024 se presentó", "", ""},
  };
  for (const auto& c : cases) {
    Record r = ParseOficio(c.text)[0];
    EXPECT_EQ(r.FechaOficio, c.date) << c.text;
    EXPECT_EQ(r.Acuerdo, c.acuerdo) << c.text;
  }
}

TEST(ParseOficio, KindsByPhrase) {
  struct Case {
    std::string text, accion, detalle;
  } cases[] = {
      {"ES PROCEDENTE LA ELIMINACION y SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS "
       "procedimiento administrativo 12 / 2024",
       "Quitar",
       "Eliminación de la Lista por resolución de la UIF (reanudar operaciones); "
       "Procedimiento Administrativo 12/2024"},
      {"Consejo de Seguridad de las Naciones Unidas. NO SERÁ APLICABLE RESPECTO DE JUAN PEREZ "
       "LOPEZ, homónimo",
       "Quitar", "Aclaración: no aplica el bloqueo a esta persona"},
      {"Consejo de Seguridad de las Naciones Unidas, Resolución 1267 ( 1999 ), SE MODIFICA",
       "Agregar",
       "Modificación en la Lista (Consejo de Seguridad de la ONU, resolución 1267 ( "
       "1999 ))"},
      {"Consejo de Seguridad de las Naciones Unidas", "Agregar",
       "Incorporación por el Consejo de Seguridad de la ONU"},
      {"SE DEJA SIN EFECTOS lo dictado provisionalmente", "Agregar",
       "Se revoca una eliminación provisional (vuelve a la lista)"},
      {"deberá REANUDAR ACTOS, OPERACIONES O SERVICIOS por la inclusión de Ana  Ñúñez, a la "
       "lista",
       "Quitar",
       "Reanudar operaciones (resolución judicial): afectada indirectamente por la inclusión de "
       "ANA ÑÚÑEZ"},
      {"NOMBRE e IDENTIFICAR AL CLIENTE", "Agregar",
       "Incorporación a la Lista de Personas Bloqueadas"},
      // A speck read as a bracket inside the phrase.
      {"deberá REANUDAR ACTOS, (OPERACIONES O SERVICIOS con", "Quitar",
       "Reanudar operaciones (resolución judicial)"},
      // Its one-letter word lost at a line's end, or read as a zero; a mark between words.
      {"deberá reanudar actos, operaciones\r\nservicios con", "Quitar",
       "Reanudar operaciones (resolución judicial)"},
      {"deberá REANUDAR ACTOS, OPERACIONES 0\r\nSERVICIOS con", "Quitar",
       "Reanudar operaciones (resolución judicial)"},
      {"determinó que ES-PROCEDENTE LA ELIMINACIÓN", "Quitar",
       "Eliminación de la Lista por resolución de la UIF (reanudar operaciones)"},
      // Never a phrase the letter does not hold: only a one-letter word inside it may go.
      {"deberá reanudar operaciones o servicios", "", ""},
  };
  for (const auto& c : cases) {
    Record r = ParseOficio(c.text)[0];
    EXPECT_EQ(r.Accion, c.accion) << c.text;
    EXPECT_EQ(r.Detalle, c.detalle) << c.text;
  }
}

TEST(ParseOficio, ProseNames) {
  auto recs = ParseOficio(
      "Es procedente la eliminación de la Lista de Personas Bloqueadas de JOSÉ ÁVILA RUIZ (A) "
      "EL CHINO, con R.F.C. AIRJ8001O1AB1; asimismo es procedente la eliminación de MARÍA "
      "SOTO VEGA con RFC SOVM800230AB1");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].Nombre, "JOSÉ ÁVILA RUIZ");
  EXPECT_EQ(recs[0].Alias, "EL CHINO");
  EXPECT_EQ(recs[0].RFC, "AIRJ800101AB1");
  EXPECT_EQ(recs[0].FechaNac, "01/01/1980");
  // The letter O the parser read as a zero is a change to the key as written: noted.
  EXPECT_EQ(recs[0].Revisar, "RFC dudoso (OCR); Sin fecha del oficio; Sin número de oficio");
  EXPECT_EQ(recs[1].Nombre, "MARÍA SOTO VEGA");
  EXPECT_EQ(recs[1].Revisar, "RFC dudoso (OCR); Sin fecha del oficio; Sin número de oficio");

  // A bar read for a 1 inside the key: the sentence is still read, and the key flagged.
  Record barred = only(ParseOficio(
      "ES PROCEDENTE LA ELIMINACIÓN DE LA LISTA DE PERSONAS BLOQUEADAS DE RICARDO ROJAS IBÁÑEZ, "
      "con R.F.C. ROIR92|222744 y CURP ROIR921222HSLJBC33, por lo que"));
  EXPECT_EQ(barred.Nombre, "RICARDO ROJAS IBÁÑEZ");
  EXPECT_EQ(barred.RFC, "ROIR921222744");
  EXPECT_EQ(barred.CURP, "ROIR921222HSLJBC33");
  EXPECT_EQ(barred.Revisar, "RFC dudoso (OCR); Sin fecha del oficio; Sin número de oficio");

  Record none = only(ParseOficio("ES PROCEDENTE LA ELIMINACION sin nadie"));
  EXPECT_EQ(none.Revisar,
            "No se encontró el nombre; Sin nombre; Sin fecha del oficio; Sin número de oficio");
}

TEST(ParseOficio, ProseKeysGoToTheirPerson) {
  auto recs = ParseOficio(
      "Ciudad de México, a 3 de junio de 2025 Oficio No. 110/G/12345/2025. NO SERÁ APLICABLE "
      "RESPECTO DE JUAN PÉREZ LÓPEZ, toda vez que es homónimo. Asimismo NO SERÁ APLICABLE "
      "RESPECTO DE SOFÍA OCAÑA CAMACHO, con RFG OACS000714TG4, CURP OACS000714MTCCMFC5 y "
      "fecha de nacimiento 14 de julio de 2000, toda vez que. Tampoco NO SERÁ APLICABLE "
      "RESPECTO DE ANA SOTO VEGA, nacida el 2 de mayo de 1990.");
  ASSERT_EQ(recs.size(), 3u);
  // The first sentence gives no keys: the second person's are not hers.
  EXPECT_EQ(recs[0].RFC, "");
  EXPECT_EQ(recs[0].CURP, "");
  EXPECT_EQ(recs[0].FechaNac, "");
  EXPECT_EQ(recs[1].RFC, "OACS000714TG4");
  EXPECT_EQ(recs[1].CURP, "OACS000714MTCCMFC5");
  EXPECT_EQ(recs[1].FechaNac, "14/07/2000");
  EXPECT_EQ(recs[1].Revisar, "");
  EXPECT_EQ(recs[2].FechaNac, "02/05/1990");
  EXPECT_EQ(recs[2].RFC, "");
}

TEST(ParseOficio, RemovalSentencesAsAScanLeavesThem) {
  struct Case {
    std::string sentence, name, rfc, note;
  } cases[] = {
      // A mark between the words, and the DE after the list's name misread.
      {"ES PROCEDENTE LA ELIMINACIÓN DE LA*LISTA DE PERSONAS BLOQUEADAS BE HUGO RAMOS A.K.A. "
       "EL CONTADOR, con RFC RAHU711117UJ3, por lo que",
       "HUGO RAMOS", "RAHU711117UJ3", ""},
      {"determinó que ES-PROCEDENTE LA ELIMINACIÓN DE LA LISTA DE PERSONAS BLOQUEADAS DE "
       "VALERIA PÉREZ RUIZ, con R.F.C. PERV930623397, así como",
       "VALERIA PÉREZ RUIZ", "PERV930623397", ""},
  };
  for (const auto& c : cases) {
    Record r = only(ParseOficio(letter({"Ciudad de México, a 7 de marzo de 2025",
                                        "Oficio 110/G/123/2025", c.sentence, "=====PAGE====="})));
    EXPECT_EQ(r.Nombre, c.name) << c.sentence;
    EXPECT_EQ(r.RFC, c.rfc) << c.sentence;
    EXPECT_EQ(r.Revisar, c.note) << c.sentence;
  }
}

TEST(ParseOficio, ProseKeyWithASymbolAndAStrayCharacter) {
  Record r = only(ParseOficio(
      "Ciudad de México, a 3 de junio de 2025 Oficio No. 110/G/12345/2025. NO SERÁ APLICABLE "
      "RESPECTO DE GABRIELA ESCOBAR VILLEGAS, con RFC EOVG6]0827DC5l, toda vez que"));
  EXPECT_EQ(r.RFC, "EOVG610827DC5");
  EXPECT_EQ(r.FechaNac, "27/08/1961");
  EXPECT_EQ(r.Revisar, "RFC dudoso (OCR)");
}

TEST(ParseOficio, TildeTheScanLostIsTakenFromThePopulationKey) {
  struct Case {
    std::string row, name;
  } cases[] = {
      // The key writes the Ñ of YÁÑEZ as X where the name, read without the tilde, has N.
      {"MARTÍN YÁNEZ MÁRQUEZ YAMM0211297RA Y4MM021129HOCXRRC5", "MARTÍN YÁÑEZ MÁRQUEZ"},
      // Two words whose N the X could stand for: no guess.
      {"ÁNGELES JUÁREZ PENA JUPA97101ONC7 JUPA971D10MMSRXN07", "ÁNGELES JUÁREZ PENA"},
      // A key that writes the N, or one that fails its check, changes nothing.
      {"JUAN PEREZ LOPEZ PELJ800101AA8 PELJ800101HDFRPN01", "JUAN PEREZ LOPEZ"},
      {"MARTÍN YÁNEZ MÁRQUEZ YAMM021129HOCXRRC4", "MARTÍN YÁNEZ MÁRQUEZ"},
  };
  for (const auto& c : cases) {
    Record r = only(ParseOficio(
        letter({"Ciudad de México, a 7 de marzo de 2025", "Oficio 110/G/123/2025",
                "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:", c.row, "=====PAGE====="})));
    EXPECT_EQ(r.Nombre, c.name) << c.row;
  }
}

TEST(ParseOficio, DoubtfulKeysAreNoted) {
  struct Case {
    std::string row, note;
  } cases[] = {
      {"JUAN PEREZ LOPEZ PELJ800101AA8 PELJ800101HDFRPN01", ""},
      // A check character that does not pass, for each kind of key.
      {"JUAN PEREZ LOPEZ PELJ800101AA7 PELJ800101HDFRPN01", "RFC dudoso (OCR)"},
      {"JUAN PEREZ LOPEZ PELJ800101AA8 PELJ800101HDFRPN02", "CURP dudosa (OCR)"},
      {"COMERCIAL DEL NORTE S.A. CNO050101AB1", "RFC dudoso (OCR)"},
      // A misread letter the check character cannot see (an RFC's third one), told by the
      // name the key was built from; the name may put the surnames first, and a person
      // with one surname has keys of its own shape.
      {"JUAN PEREZ LOPEZ PEWJ800101AA8 PELJ800101HDFRPN01", "RFC dudoso (OCR)"},
      {"PEREZ LOPEZ JUAN PELJ800101AA8 PELJ800101HDFRPN01", ""},
      {"HUGO SALINAS SAHU960521RF6 SAXH960521HMCLXG18", ""},
      {"MARÍA DEL CARMEN SANDOVAL ORTIZ SAOC8504251F9", ""},
      // A misread date digit the check cannot see, told by the person's other key or the
      // birth date the row prints.
      {"JUAN PEREZ LOPEZ PELJ800101AA8 PELJ850101HDFRPN06", "RFC dudoso (OCR); CURP dudosa (OCR)"},
      {"JUAN PEREZ LOPEZ PELJ800101AA8 PELJ800101HDFRPN01 01/01/1985",
       "RFC dudoso (OCR); CURP dudosa (OCR)"},
      {"JUAN PEREZ LOPEZ PELJ800101AA8 PELJ800101HDFRPN01 01/01/1980", ""},
      // A person's key beside a company's name, though its check passes.
      {"COMERCIAL DEL NORTE S.A. DE C.V. PELJ800101AA8", "RFC dudoso (OCR)"},
      // A key the parser changed from what the text shows.
      {"JUAN PEREZ LOPEZ PELJ8OO1O1AA8 PELJ800101HDFRPN01", "RFC dudoso (OCR)"},
      // A key the reader of the scan changed, as its note beside the key says; the note
      // itself never reaches a field.
      {"JUAN PEREZ LOPEZ PELJ800101AA8 ⟦OCR: PELJ8OO1O1AA8⟧ PELJ800101HDFRPN01",
       "RFC dudoso (OCR)"},
      {"JUAN PEREZ LOPEZ PELJ800101AA8 PELJ800101HDFRPN01, ⟦OCR: PELJ800101HDFRPNO1,⟧",
       "CURP dudosa (OCR)"},
  };
  for (const auto& c : cases) {
    std::string text =
        letter({"Ciudad de México, a 7 de marzo de 2025", "Oficio 110/G/123/2025",
                "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:", c.row, "=====PAGE====="});
    Record r = only(ParseOficio(text));
    EXPECT_EQ(r.Revisar, c.note) << c.row;
    // A company has no birth date, whatever key stands beside its name.
    if (c.row.starts_with("COMERCIAL")) {
      EXPECT_EQ(r.FechaNac, "") << c.row;
    }
    for (const std::string* f : {&r.Nombre, &r.Alias, &r.RFC, &r.CURP})
      EXPECT_EQ(f->find("OCR"), std::string::npos) << c.row;
  }
}

TEST(ParseOficio, InclusionReconciledWithProse) {
  const std::string prose = "En los casos en que la persona JUAN PÉREZ LÓPEZ, incluida en la lista";
  struct Case {
    std::string table, prose, want;
  } cases[] = {
      {"JUAN PEREZ ABCD800101XY1", prose, "JUAN PEREZ"},  // similar enough: 2/3
      // The extra word in front goes; the prose name is written as its first occurrence in
      // the letter, which here is the table's.
      {"CIUDADANO JUAN PEREZ LOPEZ ABCD800101XY1", prose, "JUAN PEREZ LOPEZ"},
      {"CIUDADANO JUAN PÉREZ LÓPEZ ABCD800101XY1", prose, "JUAN PÉREZ LÓPEZ"},
      {"JUAN PEREZ ABCD800101XY1",
       "En los casos en que la persona Juan Pérez López, incluida en la lista", "JUAN PEREZ"},
      {"ROBERTO CARLOS SOTO ABCD800101XY1", prose, "JUAN PÉREZ LÓPEZ"},
      {"ROBERTO CARLOS SOTO VEGA ABCD800101XY1", prose, "ROBERTO CARLOS SOTO VEGA"},  // longer
  };
  for (const auto& c : cases) {
    std::string text =
        letter({"ACTUALIZACION DE LA LISTA", "NOMBRE RFC", c.table, "=====PAGE=====", c.prose});
    EXPECT_EQ(only(ParseOficio(text)).Nombre, c.want) << c.table;
  }
  auto twice =
      ParseOficio(letter({"ACTUALIZACION DE LA LISTA", "NOMBRE", "=====PAGE=====", prose, prose}));
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].Nombre, "JUAN PÉREZ LÓPEZ");
  EXPECT_EQ(twice[0].Revisar,
            "Nombre tomado del texto (no de la tabla); Sin fecha del oficio; Sin número de oficio");
}

TEST(ParseOficio, FinishingFillsBirthDates) {
  testing::FakeClock clock(std::chrono::sys_days{std::chrono::year{2025} / 6 / 15});
  std::string text = letter({"CIUDAD DE MEXICO, A 1 DE ENERO DE 2025", "OFICIO 110/G/123/2025",
                             "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:",
                             "1. ANA MARIA SOTO AEIO050101MDFBCDA9 SOVA050101AB1",
                             "2. COMERCIAL DEL NORTE S.A. CNO050101AB2", "=====PAGE====="});
  auto recs = ParseOficio(text);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].FechaNac, "01/01/2005");  // from the CURP's century letter
  EXPECT_EQ(recs[1].FechaNac, "");            // a company's 12-character key has no date
  EXPECT_EQ(recs[1].Revisar, "");
}

TEST(ParseOficio, RepairMarkerNeverReachesARecord) {
  // A repaired 14-character key after an alias marker stays in the alias with its marker.
  Lines row{"JUAN PEREZ LOPEZ ABCD800101XY1 (A) ABCD8001]1XY12"};
  ASSERT_EQ(rowsFrom(row).size(), 1u);
  EXPECT_EQ(rowsFrom(row)[0].Alias, std::string("ABCD800111XY12\0", 15));
  Record r = only(ParseOficio("SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:\n" + row[0]));
  EXPECT_EQ(r.Nombre, "JUAN PEREZ LOPEZ");
  EXPECT_EQ(r.Alias, "ABCD800111XY12");
}

TEST(ParseOficio, BadInputStillGivesRecords) {
  using namespace std::string_literals;
  std::string nul = "ES PROCEDENTE LA ELIMINACION DE JUAN\0PEREZ; \xff\xfe con RFC"s;
  std::string longLine(1 << 20, 'A');
  std::string table = "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:\n";
  for (int i = 0; i < 80; ++i) table += longLine.substr(0, 4000) + " ABCD800101XY1 (A)\n";
  for (const std::string& t :
       {nul, longLine, std::string("\xc3", 1), std::string(1000, '\n'), table,
        "NOMBRE\nACTUALIZACION DE LA LISTA\n" + longLine + "\n", std::string(5000, '(')}) {
    auto recs = ParseOficio(t);
    ASSERT_FALSE(recs.empty());
    for (const auto& r : recs) {
      for (const std::string* f : {&r.Nombre, &r.Alias, &r.RFC, &r.Detalle, &r.Revisar}) {
        EXPECT_EQ(f->find('\xff'), std::string::npos);
      }
    }
  }
}

// The development letters: their numbers, dates, actions and names as the rules read them.
TEST(ParseOficio, DevelopmentLetters) {
  auto dir = testing::dataPath("parser/oficios");
  int letters = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".json") continue;
    ++letters;
    auto truth = nlohmann::json::parse(testing::slurp(e.path()));
    std::string stem = e.path().stem().string();
    for (std::string suffix : {".txt", ".noisy.txt"}) {
      SCOPED_TRACE(stem + suffix);
      auto recs = ParseOficio(testing::slurp(dir / (stem + suffix)));
      ASSERT_FALSE(recs.empty());
      EXPECT_EQ(recs[0].Oficio, truth["oficio"].get<std::string>());
      EXPECT_EQ(recs[0].FechaOficio, truth["fechaOficio"].get<std::string>());
      EXPECT_EQ(recs[0].Accion, truth["accion"].get<std::string>());
      if (suffix != ".txt") continue;
      std::vector<std::string> names, want;
      for (const auto& r : recs) {
        if (!r.Nombre.empty()) names.push_back(r.Nombre);
      }
      for (const auto& p : truth["persons"]) want.push_back(p["nombre"].get<std::string>());
      ASSERT_EQ(names.size(), want.size());
      for (size_t i = 0; i < names.size(); ++i) {
        // The letters print legal forms with a final full stop that name cleaning trims.
        std::string w = want[i];
        if (!w.empty() && w.back() == '.') w.pop_back();
        // UN-list names come folded.
        EXPECT_EQ(fold(names[i]), fold(w));
      }
    }
  }
  EXPECT_EQ(letters, 30);
}

TEST(ParseOficio, DevelopmentLetterDetails) {
  auto recs = ParseOficio(testing::slurp(testing::dataPath("parser/oficios/oficio_02.noisy.txt")));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].Nombre, "JAVIER TAPIA ARELLANO");
  EXPECT_EQ(recs[1].Nombre, "MARTÍN LEÓN ARELLANO");
  EXPECT_EQ(recs[1].RFC, "LEAM6203287W2");
}

}  // namespace
}  // namespace orvelo::parser
