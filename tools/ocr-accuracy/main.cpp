// ocr-accuracy: scores what the parser makes of letter texts against the letters' ground
// truth, field by field, and counts the keys an officer would trust wrongly.
//
//   ocr-accuracy --ocr-worker LIST          the OCR worker itself, as the program starts it
//   ocr-accuracy score [--details] [--kept] FIXTURES [TEXTS]
//       FIXTURES holds <id>.json (truth), <id>.txt (clean text) and maybe <id>.noisy.txt;
//       TEXTS holds <id>.txt as the OCR gave them; --kept: as an earlier build's worker
//       wrote them, whose keys are then repaired again by this build's key repair. Prints
//       precision, recall and F1 per field for every set of texts, the wrong RFCs and CURPs without
//       a review note and the right ones with a note; --details lists every miss and every extra
//       value.
//
//   ocr-accuracy replay FIXTURES
//       every key of the truth misread in the usual ways (a typical confusion at each
//       place, a character outside the confusion table, alone and with the birth date
//       beside it, a stray character, a key split in two), through the worker's key repair
//       and the parser: how many come out right, wrong with a note and wrong without one.
//
// run.sh beside this file reads the PDFs with any build's worker and scores the result.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/text.hpp"
#include "parser/parser.hpp"
#include "reader/lines.hpp"
#include "reader/reader.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::parser::fold;
using orvelo::parser::Record;

struct Tally {
  int hit = 0, found = 0, wanted = 0;
  void add(const std::string& got, const std::string& want) {
    found += !got.empty();
    wanted += !want.empty();
    hit += !got.empty() && got == want;
  }
  double f1() const {
    double p = found ? double(hit) / found : 1, r = wanted ? double(hit) / wanted : 1;
    return p + r > 0 ? 2 * p * r / (p + r) : 0;
  }
  void print(const char* field) const {
    double p = found ? double(hit) / found : 1, r = wanted ? double(hit) / wanted : 1;
    std::printf("  %-14s precision %.3f  recall %.3f  F1 %.3f  (%d right, %d given, %d in truth)\n",
                field, p, r, f1(), hit, found, wanted);
  }
};

// Keys an officer screens customers by: how many came out wrong with no note asking to
// check them (the worst error), and how many right ones carry a note (the notes' price).
struct KeyTally {
  int wrongSilent = 0, wrongNoted = 0, rightNoted = 0, right = 0;
};

struct Scores {
  std::map<std::string, Tally> field;
  KeyTally rfc, curp;
};

const char* kFields[] = {"personas",   "nombre exacto", "alias",        "RFC",    "CURP",
                         "nacimiento", "no. de oficio", "fecha oficio", "accion", "acuerdo"};

struct Person {
  std::string nombre, rfc, curp, fechaNac;
  std::vector<std::string> alias;
};

// The comparison form of a name for telling persons apart: letters and digits only, folded,
// so that a lost accent or a stray mark does not hide a person that was found.
std::string personKey(const std::string& name) {
  std::string f = fold(name), out;
  for (unsigned char c : f) {
    if (std::isalnum(c) || c >= 0x80) out += static_cast<char>(c);
  }
  static const std::pair<const char*, const char*> kAccents[] = {
      {"À", "A"}, {"È", "E"}, {"Ì", "I"}, {"Ò", "O"}, {"Ù", "U"}};
  for (auto [from, to] : kAccents) {
    for (size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, 2, to);
  }
  return out;
}

// The name as the letter writes it, word for word and mark for mark, without regard to
// accents (a scan often loses them; the officer's screening folds them too) and without
// the final full stop of a legal form that name cleaning trims.
std::string exactName(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return fold(name);
}

std::vector<std::string> aliases(const std::string& joined) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= joined.size() && !joined.empty()) {
    size_t to = joined.find("; ", from);
    out.push_back(fold(joined.substr(from, to - from)));
    if (to == std::string::npos) break;
    from = to + 2;
  }
  return out;
}

void countKey(const std::string& got, const std::vector<std::string>& truthKeys,
              const std::string& revisar, const char* note, KeyTally& t, const std::string& letter,
              const char* field, bool details) {
  if (got.empty()) return;
  bool noted = revisar.find(note) != std::string::npos;
  bool right = std::find(truthKeys.begin(), truthKeys.end(), got) != truthKeys.end();
  if (right) {
    ++t.right;
    t.rightNoted += noted;
  } else if (noted) {
    ++t.wrongNoted;
  } else {
    ++t.wrongSilent;
  }
  if (details && !right)
    std::printf("%s %s erróneo %s%s\n", letter.c_str(), field, got.c_str(),
                noted ? " (con nota)" : " (SIN NOTA)");
}

void scoreLetter(const nlohmann::json& truth, const std::vector<Record>& records,
                 const std::string& letter, bool details, Scores& s) {
  auto show = [&](const char* field, const std::string& got, const std::string& want) {
    if (details && got != want)
      std::printf("%s %s: «%s» en vez de «%s»\n", letter.c_str(), field, got.c_str(), want.c_str());
  };
  const Record& first = records.front();
  const std::pair<const char*, std::string Record::*> letterFields[] = {
      {"no. de oficio", &Record::Oficio},
      {"fecha oficio", &Record::FechaOficio},
      {"accion", &Record::Accion},
      {"acuerdo", &Record::Acuerdo}};
  const char* truthKeys[] = {"oficio", "fechaOficio", "accion", "acuerdo"};
  for (size_t k = 0; k < 4; ++k) {
    std::string want = truth[truthKeys[k]].get<std::string>();
    s.field[letterFields[k].first].add(first.*letterFields[k].second, want);
    show(letterFields[k].first, first.*letterFields[k].second, want);
  }

  std::vector<Person> persons;
  std::vector<std::string> rfcs, curps;
  for (const auto& p : truth["persons"]) {
    Person q{p["nombre"], p["rfc"], p["curp"], p["fechaNac"], {}};
    for (const auto& a : p["alias"]) q.alias.push_back(fold(a.get<std::string>()));
    rfcs.push_back(q.rfc);
    curps.push_back(q.curp);
    persons.push_back(q);
  }
  std::vector<bool> taken(persons.size(), false);
  auto addFields = [&](const Record& r, const Person* p) {
    static const Person kNone;
    const Person& want = p ? *p : kNone;
    s.field["personas"].add(r.Nombre.empty() ? "" : "x", p ? "x" : "");
    s.field["nombre exacto"].add(exactName(r.Nombre), exactName(want.nombre));
    s.field["RFC"].add(r.RFC, want.rfc);
    s.field["CURP"].add(r.CURP, want.curp);
    s.field["nacimiento"].add(r.FechaNac, want.fechaNac);
    std::vector<std::string> got = aliases(r.Alias), left = want.alias;
    Tally& a = s.field["alias"];
    a.found += static_cast<int>(got.size());
    a.wanted += static_cast<int>(left.size());
    for (const auto& g : got) {
      auto it = std::find(left.begin(), left.end(), g);
      if (it == left.end()) continue;
      ++a.hit;
      left.erase(it);
    }
    if (p) {
      show(("RFC de " + want.nombre).c_str(), r.RFC, want.rfc);
      show(("CURP de " + want.nombre).c_str(), r.CURP, want.curp);
      show(("nacimiento de " + want.nombre).c_str(), r.FechaNac, want.fechaNac);
      show(("nombre de " + want.nombre).c_str(), exactName(r.Nombre), exactName(want.nombre));
      show(("alias de " + want.nombre).c_str(), fold(r.Alias), [&] {
        std::string j;
        for (const auto& x : want.alias) j += (j.empty() ? "" : "; ") + x;
        return j;
      }());
    } else if (details && !r.Nombre.empty()) {
      std::printf("%s sobra la persona «%s»\n", letter.c_str(), r.Nombre.c_str());
    }
  };
  for (const Record& r : records) {
    countKey(r.RFC, rfcs, r.Revisar, "RFC dudoso (OCR)", s.rfc, letter, "RFC", details);
    countKey(r.CURP, curps, r.Revisar, "CURP dudosa (OCR)", s.curp, letter, "CURP", details);
    if (r.Nombre.empty() && r.RFC.empty() && r.CURP.empty()) continue;
    std::optional<size_t> match;
    std::string key = personKey(r.Nombre);
    for (size_t i = 0; i < persons.size() && !r.Nombre.empty(); ++i) {
      if (!taken[i] && personKey(persons[i].nombre) == key) {
        match = i;
        break;
      }
    }
    if (match) taken[*match] = true;
    addFields(r, match ? &persons[*match] : nullptr);
  }
  for (size_t i = 0; i < persons.size(); ++i) {
    if (taken[i]) continue;
    if (details)
      std::printf("%s falta la persona «%s»\n", letter.c_str(), persons[i].nombre.c_str());
    s.field["personas"].add("", "x");
    s.field["nombre exacto"].add("", exactName(persons[i].nombre));
    s.field["RFC"].add("", persons[i].rfc);
    s.field["CURP"].add("", persons[i].curp);
    s.field["nacimiento"].add("", persons[i].fechaNac);
    s.field["alias"].wanted += static_cast<int>(persons[i].alias.size());
  }
}

void print(const char* title, const Scores& s) {
  std::printf("%s:\n", title);
  for (const char* f : kFields) s.field.at(f).print(f);
  for (auto [name, k] : {std::pair{"RFC", &s.rfc}, std::pair{"CURP", &s.curp}}) {
    std::printf(
        "  %-4s erróneas sin nota %d, erróneas con nota %d, correctas con nota %d de %d "
        "correctas\n",
        name, k->wrongSilent, k->wrongNoted, k->rightNoted, k->right);
  }
}

// A worker's text with its keys repaired again by this build's key repair, from the
// readings its notes keep: texts kept from an earlier run are scored as this build would
// have written them, as long as the recognition and the line clean-up are the same.
std::string repairedAgain(const std::string& text) {
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t eol = text.find("\r\n", from);
    size_t end = eol == std::string::npos ? text.size() : eol;
    std::string line = text.substr(from, end - from);
    out += line.rfind("=====PAGE", 0) == 0
               ? line
               : orvelo::reader::repairKeys(orvelo::parser::keysAsRead(line));
    if (eol == std::string::npos) break;
    out += "\r\n";
    from = eol + 2;
  }
  return out;
}

int scoreAll(const fs::path& fixtures, const std::optional<fs::path>& texts, bool details,
             bool kept) {
  std::vector<fs::path> letters;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    if (e.path().extension() == ".json") letters.push_back(e.path());
  }
  std::sort(letters.begin(), letters.end());
  if (letters.empty()) {
    std::fprintf(stderr, "%s: no hay cartas (<id>.json)\n", fixtures.c_str());
    return 1;
  }
  struct Set {
    const char* title;
    std::function<fs::path(const std::string&)> path;
    bool fromWorker = false;
  };
  std::vector<Set> sets{
      {"texto limpio", [&](const std::string& id) { return fixtures / (id + ".txt"); }}};
  if (fs::exists(fixtures / (letters[0].stem().string() + ".noisy.txt")))
    sets.push_back({"texto con daños simulados",
                    [&](const std::string& id) { return fixtures / (id + ".noisy.txt"); }});
  if (texts)
    sets.push_back(
        {"texto del OCR", [&](const std::string& id) { return *texts / (id + ".txt"); }, kept});
  for (const Set& set : sets) {
    Scores s;
    for (const char* f : kFields) s.field[f];
    if (details) std::printf("== %s\n", set.title);
    for (const auto& j : letters) {
      std::string id = j.stem().string();
      auto truth = orvelo::base::readFile(j);
      if (truth.err) {
        std::fprintf(stderr, "%s: no se pudo leer\n", j.c_str());
        return 1;
      }
      // A letter the OCR could not read counts with what the parser makes of no text.
      auto text = orvelo::base::readFile(set.path(id));
      std::string read = text.err ? std::string() : text.value;
      if (set.fromWorker) read = repairedAgain(read);
      scoreLetter(nlohmann::json::parse(truth.value), orvelo::parser::ParseOficio(read), id,
                  details, s);
    }
    print(set.title, s);
  }
  return 0;
}

// ---- Replay of simulated misreads ----

// What the engine may read for a character in place of the right one: its usual twin.
char32_t twin(char32_t c) {
  static const std::pair<char32_t, char32_t> kTwins[] = {
      {U'0', U'O'}, {U'O', U'0'}, {U'1', U'I'}, {U'I', U'1'}, {U'5', U'S'}, {U'S', U'5'},
      {U'8', U'B'}, {U'B', U'8'}, {U'2', U'Z'}, {U'Z', U'2'}, {U'6', U'G'}, {U'G', U'6'},
      {U'7', U'T'}, {U'T', U'7'}, {U'4', U'A'}, {U'A', U'4'}, {U'D', U'0'}, {U'L', U'1'}};
  for (auto [from, to] : kTwins) {
    if (from == c) return to;
  }
  return 0;
}

// A character the engine may read that is no usual twin of c.
char32_t stranger(char32_t c) {
  if (c >= U'0' && c <= U'9') return c == U'4' ? U'7' : U'4';
  return c == U'W' ? U'K' : U'W';
}

struct Outcome {
  int right = 0, rightNoted = 0, wrongNoted = 0, wrongSilent = 0, missing = 0;
};

// The key as read in a table row after the name, and after it what else the row prints.
void replayOne(const std::string& name, const std::string& key, const std::u32string& read,
               Outcome& o, const std::string& after = "") {
  std::string text =
      "Ciudad de México, a 7 de marzo de 2025\r\nOficio No. 110/G/12345/2025\r\n"
      "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:\r\n" +
      orvelo::reader::repairKeys("1. " + name + " " + orvelo::base::fromRunes(read) + after) +
      "\r\n=====PAGE=====\r\n";
  bool curp = orvelo::base::runeCount(key) == 18;
  const char* note = curp ? "CURP dudosa (OCR)" : "RFC dudoso (OCR)";
  for (const Record& r : orvelo::parser::ParseOficio(text)) {
    const std::string& got = curp ? r.CURP : r.RFC;
    if (got.empty()) continue;
    bool noted = r.Revisar.find(note) != std::string::npos;
    if (got == key)
      (noted ? o.rightNoted : o.right)++;
    else
      (noted ? o.wrongNoted : o.wrongSilent)++;
    return;
  }
  ++o.missing;
}

// Every key of the letters' truth, misread in the ways a scan misreads keys, through the
// worker's key repair and the parser, as the extract would show it.
int replay(const fs::path& fixtures) {
  std::map<std::string, Outcome> by;
  // The row prints the birth date beside the key, most often: a misread date digit that the
  // check character cannot see is told by it.
  const char* classes[] = {"leído tal cual", "confusión típica", "fuera de la tabla",
                           "  con fecha",    "carácter suelto",  "partida en dos"};
  for (const auto& e : fs::directory_iterator(fixtures)) {
    if (e.path().extension() != ".json") continue;
    auto truth = orvelo::base::readFile(e.path());
    if (truth.err) return 1;
    const nlohmann::json letter = nlohmann::json::parse(truth.value);
    for (const auto& p : letter["persons"]) {
      std::string name = p["nombre"];
      for (const char* field : {"rfc", "curp"}) {
        std::string key = p[field];
        if (key.empty()) continue;
        std::u32string k = orvelo::base::toRunes(key);
        replayOne(name, key, k, by[classes[0]]);
        for (size_t i = 0; i < k.size(); ++i) {
          std::u32string t = k;
          if (char32_t c = twin(k[i])) {
            t[i] = c;
            replayOne(name, key, t, by[classes[1]]);
          }
          t = k;
          t[i] = stranger(k[i]);
          replayOne(name, key, t, by[classes[2]]);
          std::string birth = p["fechaNac"];
          if (!birth.empty()) replayOne(name, key, t, by[classes[3]], " " + birth);
        }
        for (const std::u32string& t : {U"I" + k, k + U"l", k + U"1"})
          replayOne(name, key, t, by[classes[4]]);
        replayOne(name, key, k.substr(0, 10) + U" " + k.substr(10), by[classes[5]]);
      }
    }
  }
  std::printf("claves con un daño simulado, tras la reparación del OCR y el parser:\n");
  for (const char* c : classes) {
    const Outcome& o = by[c];
    std::string label = c;
    label.resize(label.size() + 18 - std::min<size_t>(18, orvelo::base::runeCount(label)), ' ');
    std::printf(
        "  %s correctas %d (con nota %d), erróneas con nota %d, erróneas SIN nota %d, "
        "sin clave %d\n",
        label.c_str(), o.right + o.rightNoted, o.rightNoted, o.wrongNoted, o.wrongSilent,
        o.missing);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--ocr-worker") return orvelo::reader::workerMain(args[1]);
  bool details = false, kept = false;
  while (args.size() > 1 && args[0] == "score" && args[1].starts_with("--")) {
    if (args[1] == "--details") {
      details = true;
    } else if (args[1] == "--kept") {
      kept = true;
    } else {
      break;
    }
    args.erase(args.begin() + 1);
  }
  if (args.size() == 2 && args[0] == "replay") return replay(args[1]);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "score")
    return scoreAll(args[1], args.size() == 3 ? std::optional<fs::path>(args[2]) : std::nullopt,
                    details, kept);
  std::fprintf(stderr,
               "uso: ocr-accuracy --ocr-worker LISTA | score [--details] [--kept] CARTAS "
               "[TEXTOS_OCR] | replay CARTAS\n");
  return 2;
}
