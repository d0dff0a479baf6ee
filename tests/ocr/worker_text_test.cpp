// The worker's clean-up of recognised lines: specks taken away and misread tax and
// population keys put right.
#include "ocr/worker_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelo::ocr {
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

TEST(OcrWorker, RepairKeys) {
  struct Case {
    const char* read;
    const char* want;
  } cases[] = {
      // Right keys and ordinary text stay as they are.
      {"1. JAVIER TAPIA ARELLANO TAAJ660621TP7 TAAJ660621HGTPRV02 21/06/1966",
       "1. JAVIER TAPIA ARELLANO TAAJ660621TP7 TAAJ660621HGTPRV02 21/06/1966"},
      {"Oficio No. 110/G/13803/2024 ADMINISTRACIÓN 1234567890AB",
       "Oficio No. 110/G/13803/2024 ADMINISTRACIÓN 1234567890AB"},
      // Letters read for digits and digits for letters, put back by their place.
      {"CURP TAAJ660621HGTPRVO2,", "CURP TAAJ660621HGTPRV02,"},
      {"HEPE610127HMNRTLOS", "HEPE610127HMNRTL08"},
      {"RATP570310HSPMRDOb", "RATP570310HSPMRD06"},
      // Symbols read for letters, and a company key with a glued character.
      {"con RFC TECC650408]L8, así", "con RFC TECC650408JL8, así"},
      {"RFC IAADO0105223)7 y", "RFC IAAD0105223J7 y"},
      {"DEL ISTMO S.A. DE C.V. DII1190212jA1", "DEL ISTMO S.A. DE C.V. DII190212JA1"},
      // A stray character, and a key split by a wide gap.
      {"RATPS570310JWA", "RATP570310JWA"},
      {"MURA751003HMSXDNO02 03/10/1975", "MURA751003HMSXDN02 03/10/1975"},
      {"DIBV760501 AES 01/05/1976", "DIBV760501AE5 01/05/1976"},
      // The letter number and its label, with the degree sign and the letter misread.
      {"OFICIO N* 110/6/947/2O25", "OFICIO N° 110/G/947/2025"},
      {"110/£/51166/2024.", "110/E/51166/2024."},
      {"N* y 2/2023", "N* y 2/2023"},
      // Two misreadings that no single change explains stay as read.
      {"RATP570310HSPMRO00", "RATP570310HSPMRO00"},
  };
  for (const Case& c : cases) EXPECT_EQ(repairKeys(c.read), c.want) << c.read;
}

}  // namespace
}  // namespace orvelo::ocr
