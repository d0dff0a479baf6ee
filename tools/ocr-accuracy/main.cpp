// ocr-accuracy: runs the OCR worker over letters and scores what the parser makes of the
// texts against the letters' ground truth.
//
//   ocr-accuracy --ocr-worker LIST     the worker itself, as the program starts it
//   ocr-accuracy score FIXTURES TEXTS  precision and recall of persons, RFC, CURP and letter
//                                      number, for the clean texts and for the OCR texts,
//                                      and which OCR misses the clean text does not share
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "ocr/worker.hpp"
#include "parser/extract.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::parser::fold;

struct Tally {
  int hit = 0, found = 0, wanted = 0;
  void print(const char* field) const {
    double p = found ? double(hit) / found : 1, r = wanted ? double(hit) / wanted : 1;
    double f1 = p + r > 0 ? 2 * p * r / (p + r) : 0;
    std::printf("  %-8s precision %.3f  recall %.3f  F1 %.3f  (%d right, %d given, %d in truth)\n",
                field, p, r, f1, hit, found, wanted);
  }
};

// What a letter names in one field, as a multiset.
using Values = std::multiset<std::string>;

struct Fields {
  Values persons, rfc, curp, oficio;
};

std::string nameKey(std::string name) {
  // The letters print legal forms with a final full stop that name cleaning trims.
  if (!name.empty() && name.back() == '.') name.pop_back();
  return fold(name);
}

Fields fromTruth(const nlohmann::json& truth) {
  Fields f;
  f.oficio.insert(truth["oficio"].get<std::string>());
  for (const auto& p : truth["persons"]) {
    f.persons.insert(nameKey(p["nombre"].get<std::string>()));
    if (!p["rfc"].get<std::string>().empty()) f.rfc.insert(p["rfc"].get<std::string>());
    if (!p["curp"].get<std::string>().empty()) f.curp.insert(p["curp"].get<std::string>());
  }
  return f;
}

Fields fromText(const std::string& text) {
  Fields f;
  auto records = orvelo::parser::ParseOficio(text);
  if (!records.empty()) f.oficio.insert(records[0].Oficio);
  for (const auto& r : records) {
    if (!r.Nombre.empty()) f.persons.insert(nameKey(r.Nombre));
    if (!r.RFC.empty()) f.rfc.insert(r.RFC);
    if (!r.CURP.empty()) f.curp.insert(r.CURP);
  }
  return f;
}

// Counts `got` against `want` and returns the wanted values it missed.
Values score(const Values& got, const Values& want, Tally& t) {
  Values left = want;
  t.found += static_cast<int>(got.size());
  t.wanted += static_cast<int>(want.size());
  for (const auto& v : got) {
    auto it = left.find(v);
    if (it == left.end()) continue;
    ++t.hit;
    left.erase(it);
  }
  return left;
}

int scoreAll(const fs::path& fixtures, const fs::path& texts) {
  const char* names[] = {"personas", "RFC", "CURP", "oficio"};
  Tally clean[4], ocr[4];
  std::map<std::string, int> ocrOnly, parserToo;
  std::vector<fs::path> letters;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    if (e.path().extension() == ".json") letters.push_back(e.path());
  }
  std::sort(letters.begin(), letters.end());
  for (const auto& j : letters) {
    std::string stem = j.stem().string();
    auto truthText = orvelo::base::readFile(j);
    auto cleanText = orvelo::base::readFile(fixtures / (stem + ".txt"));
    auto ocrText = orvelo::base::readFile(texts / (stem + ".txt"));
    if (truthText.err || cleanText.err) {
      std::fprintf(stderr, "%s: no se pudo leer\n", stem.c_str());
      return 1;
    }
    Fields want = fromTruth(nlohmann::json::parse(truthText.value));
    Fields fromClean = fromText(cleanText.value);
    Fields fromOCR = fromText(ocrText.err ? std::string() : ocrText.value);
    const Values Fields::*field[] = {&Fields::persons, &Fields::rfc, &Fields::curp,
                                     &Fields::oficio};
    for (int k = 0; k < 4; ++k) {
      Values missedClean = score(fromClean.*field[k], want.*field[k], clean[k]);
      Values missedOCR = score(fromOCR.*field[k], want.*field[k], ocr[k]);
      for (const auto& v : missedOCR) {
        bool shared = missedClean.count(v) > 0;
        (shared ? parserToo : ocrOnly)[names[k]]++;
        std::printf("%s %s falta %s%s\n", stem.c_str(), names[k], v.c_str(),
                    shared ? " (también en el texto limpio)" : "");
      }
      Values extra = fromOCR.*field[k];
      for (const auto& v : want.*field[k]) {
        auto it = extra.find(v);
        if (it != extra.end()) extra.erase(it);
      }
      for (const auto& v : extra)
        std::printf("%s %s sobra %s\n", stem.c_str(), names[k], v.c_str());
    }
  }
  std::printf("texto limpio:\n");
  for (int k = 0; k < 4; ++k) clean[k].print(names[k]);
  std::printf("texto del OCR:\n");
  for (int k = 0; k < 4; ++k) ocr[k].print(names[k]);
  std::printf("faltas del OCR que el texto limpio no tiene / que también tiene:\n");
  for (const char* n : names) std::printf("  %-8s %d / %d\n", n, ocrOnly[n], parserToo[n]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && mode == "--ocr-worker") return orvelo::ocr::workerMain(argv[2]);
  if (argc == 4 && mode == "score") return scoreAll(argv[2], argv[3]);
  std::fprintf(stderr, "uso: ocr-accuracy --ocr-worker LISTA | score FIXTURES TEXTOS\n");
  return 2;
}
