// The worker's clean-up of recognised lines: specks taken away and misread tax and
// population keys put right.
#include "reader/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/parser.hpp"

namespace orvelo::reader {
namespace {

TEST(OcrWorker, LineTextDropsSpecks) {
  struct Case {
    std::vector<Word> words;
    std::string want;
  } cases[] = {
      {{{"|", 90}, {"SERVICIOS", 95}, {"con:", 93}, {"Ñ", 30}}, "SERVICIOS con:"},
      {{{"RESPECTO", 95}, {",", 80}, {"DE", 96}, {"“SANTIAGO,", 70}}, "RESPECTO DE SANTIAGO,"},
      // Short words a line may begin or end with stay, however unsure.
      {{{"a)", 20}, {"FAWZI", 90}}, "a) FAWZI"},
      {{{"OPERACIONES", 95}, {"O", 30}}, "OPERACIONES O"},
      {{{"PÁGINA", 95}, {"1", 20}, {"DE", 95}, {"2", 20}}, "PÁGINA 1 DE 2"},
      {{{"alias", 90}, {"«EL", 90}, {"CHINO»", 90}}, "alias «EL CHINO»"},
      {{{"ATENTAMENTE", 96}, {"h", 40}}, "ATENTAMENTE"},
      {{{".", 40}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lineText(c.words), c.want) << c.want;
}

TEST(OcrWorker, LineTextPutsApartWhatTheScanGlued) {
  struct Case {
    std::vector<Word> words;
    std::string want;
  } cases[] = {
      {{{"DE", 95}, {"LA", 95}, {"COSTAS.A.DEC.V.", 80}}, "DE LA COSTA S.A. DE C.V."},
      {{{"ACEROS", 95}, {"S.", 90}, {"DER.L.DEC.V", 80}}, "ACEROS S. DE R.L. DE C.V"},
      {{{"MARTHA", 95}, {"BRISEÑO,ORTIZ", 80}}, "MARTHA BRISEÑO ORTIZ"},
      // What the letters print that way stays.
      {{{"NORTE,", 95}, {"S.A.,", 95}, {"INSTITUCIÓN", 95}}, "NORTE, S.A., INSTITUCIÓN"},
      {{{"México,", 95}, {"a", 95}, {"5", 95}}, "México, a 5"},
      {{{"DEC", 95}, {"S.A.", 95}}, "DEC S.A."},
      // A table's heading with its titles misread, so that it passes for a name.
      {{{"DENOMINACIÓN", 95}, {"REC", 70}, {"CURP", 95}, {"FECHADE", 80}, {"NACIMIENTO", 95}},
       "DENOMINACIÓN RFC CURP FECHA DE NACIMIENTO"},
      {{{"NO", 95}, {"NOMBRE", 95}, {"O", 95}, {"RAZÓN", 95}, {"SOCIAL", 95}, {"ÑFC", 60}},
       "NO NOMBRE O RAZÓN SOCIAL RFC"},
      // Names one letter from a title stay outside a heading.
      {{{"REC", 95}, {"CURP", 95}, {"SOSA", 95}}, "REC CURP SOSA"},
  };
  for (const Case& c : cases) EXPECT_EQ(lineText(c.words), c.want) << c.want;
}

// A key as the worker leaves it, with the note of what the engine read when it changed it.
std::string noted(std::string key, std::string_view read) { return key + parser::keyReadAs(read); }

TEST(OcrWorker, RepairKeys) {
  struct Case {
    std::string read, want;
  } cases[] = {
      // Right keys and ordinary text stay as they are, without a note.
      {"1. JAVIER TAPIA ARELLANO TAAJ660621TP7 TAAJ660621HGTPRV02 21/06/1966",
       "1. JAVIER TAPIA ARELLANO TAAJ660621TP7 TAAJ660621HGTPRV02 21/06/1966"},
      {"Oficio No. 110/G/13803/2024 ADMINISTRACIÓN 1234567890AB",
       "Oficio No. 110/G/13803/2024 ADMINISTRACIÓN 1234567890AB"},
      // Letters read for digits and digits for letters, put back by their place.
      {"CURP TAAJ660621HGTPRVO2,", "CURP " + noted("TAAJ660621HGTPRV02,", "TAAJ660621HGTPRVO2,")},
      {"HEPE610127HMNRTLOS", noted("HEPE610127HMNRTL08", "HEPE610127HMNRTLOS")},
      {"RATP570310HSPMRDOb", noted("RATP570310HSPMRD06", "RATP570310HSPMRDOb")},
      // Symbols read for letters.
      {"con RFC TECC650408]L8, así",
       "con RFC " + noted("TECC650408JL8,", "TECC650408]L8,") + " así"},
      {"RFC IAADO0105223)7 y", "RFC " + noted("IAAD0105223J7", "IAADO0105223)7") + " y"},
      // A stray character, and a key split by a wide gap.
      {"RATPS570310JWA", noted("RATP570310JWA", "RATPS570310JWA")},
      {"MURA751003HMSXDNO02 03/10/1975",
       noted("MURA751003HMSXDN02", "MURA751003HMSXDNO02") + " 03/10/1975"},
      {"DIBV760501 AES 01/05/1976", noted("DIBV760501AE5", "DIBV760501 AES") + " 01/05/1976"},
      // A 13-character key is cut to a company's 12 only beside a company's name, never
      // beside a person's, even when a cut one would pass.
      {"DEL ISTMO S.A. DE C.V. DII1190212jA1",
       "DEL ISTMO S.A. DE C.V. " + noted("DII190212JA1", "DII1190212jA1")},
      {"INVERSIONES DE LA COSTA S.A. DE C.V. 1£EC891202j43",
       "INVERSIONES DE LA COSTA S.A. DE C.V. " + noted("IEC891202J43", "1£EC891202j43")},
      {"PEWJ800101AA8", "PEWJ800101AA8"},
      // Nor is a stray character taken from inside the date, nor one of two that fit.
      {"PELJ8001101AA8", "PELJ8001101AA8"},
      {"S.A. DE C.V. TEC0O40703J14", "S.A. DE C.V. TEC0O40703J14"},
      // The letter number's digit groups are repaired; its kind letter is the parser's.
      {"OFICIO N* 110/6/947/2O25", "OFICIO N° 110/6/947/2025"},
      {"110/£/51166/2024.", "110/£/51166/2024."},
      {"N* y 2/2023", "N* y 2/2023"},
      // Two misreadings that no single change explains stay as read.
      {"RATP570310HSPMRO00", "RATP570310HSPMRO00"},
      // Of two readings that pass, the one the name in front of it was built from; a reading
      // that passes its check but not the name is no reading when another fits.
      {"OMAR MENDOZA ROJAS (ALIAS EL ARQUI) MERO401228187",
       "OMAR MENDOZA ROJAS (ALIAS EL ARQUI) " + noted("MERO4012281S7", "MERO401228187")},
      {"EMILIANO CONTRERAS DE LA TORRE COTE9105108B7",
       "EMILIANO CONTRERAS DE LA TORRE " + noted("COTE910510SB7", "COTE9105108B7")},
      {"SILVIA VAZQUEZ PACHECO, TAMBIÉN CONOCIDA COMO SILVIA VAZQUEZ) VAPS861002MSPZCLS81",
       "SILVIA VAZQUEZ PACHECO, TAMBIÉN CONOCIDA COMO SILVIA VAZQUEZ) " +
           noted("VAPS861002MSPZCL81", "VAPS861002MSPZCLS81")},
      // Without a name on the line, the person's other key beside it tells the readings apart.
      {"COTE9105108B7 COTE910510HYNNRM95",
       noted("COTE910510SB7", "COTE9105108B7") + " COTE910510HYNNRM95"},
      // The inverted exclamation mark read for an I.
      {"J¡OC8709162A5 16/09/1987", noted("JIOC8709162A5", "J¡OC8709162A5") + " 16/09/1987"},
  };
  for (const Case& c : cases) EXPECT_EQ(repairKeys(c.read), c.want) << c.read;
}

// What the officer sees of a misread key: the worker's text parsed as the extraction run
// parses it. A key the program changed, or one that fails its check, carries the note.
TEST(OcrWorker, MisreadKeysReachTheExtractWithANote) {
  struct Case {
    const char* read;  // the key as the engine read it
    const char* rfc;   // the extract's RFC
    const char* curp;  // the extract's CURP
    bool noted;
  } cases[] = {
      {"PELJ800101AA8 PELJ800101HDFRPN01", "PELJ800101AA8", "PELJ800101HDFRPN01", false},
      // Each kind of confusion, put right and noted.
      {"PELJ8OO1O1AA8 PELJ800101HDFRPN01", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
      {"PELJ800I0lAA8 PELJ800101HDFRPN01", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
      {"PELJ8001O]AA8 PELJ800101HDFRPN01", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
      {"PELJ800101AA8 PELJ80O1O1HDFRPNO1", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
      {"PELJ800101AAB PELJ800101HDFRPN0I", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
      // A character outside the table: the key keeps its kind and its date, and is noted.
      {"PELW800101AA8 PELJ800101HDFRPN01", "", "PELJ800101HDFRPN01", true},
      {"PELJ800101AK8 PELJ800101HDFRPN01", "", "PELJ800101HDFRPN01", true},
      // A digit of the date read as another digit is not guessed back.
      {"PELJ880101AA8 PELJ800101HDFRPN01", "PELJ880101AA8", "PELJ800101HDFRPN01", true},
      // A stray character, and a key split in two words.
      {"PELJ800101AA8I PELJ800101HDFRPN01", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
      {"PELJ800101AA8 PELJ800101HDFRPN011", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
      {"PELJ800101 AA8 PELJ800101HDFRPN01", "PELJ800101AA8", "PELJ800101HDFRPN01", true},
  };
  for (const Case& c : cases) {
    std::string text =
        "Ciudad de México, a 7 de marzo de 2025\r\nOficio No. 110/G/12345/2025\r\n"
        "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:\r\n" +
        repairKeys(std::string("1. JUAN PEREZ LOPEZ ") + c.read) + "\r\n=====PAGE=====\r\n";
    std::vector<parser::Record> recs = parser::ParseOficio(text);
    ASSERT_EQ(recs.size(), 1u) << c.read;
    const parser::Record& r = recs[0];
    if (*c.rfc != '\0') {
      EXPECT_EQ(r.RFC, c.rfc) << c.read;
    } else {
      // Whatever the repair made of the key, it is a person's key with the printed date.
      EXPECT_EQ(r.RFC.size(), 13u) << c.read;
      EXPECT_EQ(r.RFC.substr(4, 6), "800101") << c.read;
    }
    EXPECT_EQ(r.CURP, c.curp) << c.read;
    bool anyNote = r.Revisar.find("RFC dudoso (OCR)") != std::string::npos ||
                   r.Revisar.find("CURP dudosa (OCR)") != std::string::npos;
    EXPECT_EQ(anyNote, c.noted) << c.read << ": " << r.Revisar;
    EXPECT_EQ(r.Nombre, "JUAN PEREZ LOPEZ") << c.read;
  }
}

// A letter of the litigation area whose K the scan read as a 6 keeps its K, from the
// worker's text to the record.
TEST(OcrWorker, ContentiousLetterNumberEndToEnd) {
  for (bool contentious : {true, false}) {
    std::string heading = contentious ? "DIRECCIÓN GENERAL DE LO CONTENCIOSO" : "DIRECCIÓN GENERAL";
    std::string text = heading + "\r\n" + repairKeys("Oficio No. 110/6/947/2O25") +
                       "\r\nSE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:\r\n"
                       "1. JUAN PEREZ LOPEZ PELJ800101AA8\r\n=====PAGE=====\r\n";
    EXPECT_EQ(parser::ParseOficio(text)[0].Oficio,
              contentious ? "110/K/947/2025" : "110/G/947/2025");
  }
}

}  // namespace
}  // namespace orvelo::reader
