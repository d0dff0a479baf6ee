// screening_bench make <customers> <extract rows> <folder> [address bytes]: writes (once per
// folder) a customer CSV and an accumulated extract drawn from one distribution of
// Mexican-style names (common names very common, a long tail of rare surnames), and plants
// persons of the extract among the customers in altered spellings and as homonyms. Each
// customer row may carry an address of the given length, as core systems' exports do.
// screening_bench run <folder>: screens the account as the program does and prints the time,
// the peak memory, the counts by level and the resident memory three seconds after.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/csv.hpp"
#include "base/file.hpp"
#include "ocr/ocr.hpp"
#include "screening/screening.hpp"

namespace fs = std::filesystem;
namespace scr = orvelo::screening;

namespace {

// Makes its own test data and then scores the screening against it. A seeded Names object supplies
// the persons, and altered() respells some of them for the customer list. The data is generated
// only while the customer file is missing; each run then reads both files back and times reading,
// matching and writing. The truth travels in the customer keys: the number after the first letter
// is a row position in the extract, which the final count compares with the entry of each match.
const std::vector<std::string> kGiven = {
    "JOSÉ",      "MARÍA",    "JUAN",       "GUADALUPE", "FRANCISCO", "ANTONIO",   "JESÚS",
    "ALEJANDRO", "MIGUEL",   "PEDRO",      "LUIS",      "CARMEN",    "ANA",       "JORGE",
    "ROSA",      "MANUEL",   "RICARDO",    "FERNANDO",  "PATRICIA",  "ROBERTO",   "LETICIA",
    "SERGIO",    "VERÓNICA", "JAVIER",     "ELIZABETH", "DANIEL",    "RAÚL",      "ALMA",
    "MARTHA",    "ARTURO",   "CARLOS",     "GABRIELA",  "ADRIANA",   "EDUARDO",   "SILVIA",
    "HÉCTOR",    "RAFAEL",   "ALICIA",     "OSCAR",     "IGNACIO",   "YOLANDA",   "ARMANDO",
    "SOFÍA",     "XÓCHITL",  "CUAUHTÉMOC", "ITZEL",     "JOAQUÍN",   "VIRIDIANA", "EFRAÍN",
    "BEATRIZ"};
// Order matters here and in the given names: pick() favours the front of a list, so moving an
// entry changes how common it is.
const std::vector<std::string> kSurname = {
    "HERNÁNDEZ", "GARCÍA",  "MARTÍNEZ",  "LÓPEZ",     "GONZÁLEZ",  "PÉREZ",    "RODRÍGUEZ",
    "SÁNCHEZ",   "RAMÍREZ", "CRUZ",      "FLORES",    "GÓMEZ",     "MORALES",  "VÁZQUEZ",
    "REYES",     "JIMÉNEZ", "TORRES",    "DÍAZ",      "GUTIÉRREZ", "RUIZ",     "MENDOZA",
    "AGUILAR",   "ORTIZ",   "MORENO",    "CASTILLO",  "ROMERO",    "ÁLVAREZ",  "MÉNDEZ",
    "CHÁVEZ",    "RIVERA",  "JUÁREZ",    "RAMOS",     "DOMÍNGUEZ", "HERRERA",  "MEDINA",
    "CASTRO",    "VARGAS",  "GUZMÁN",    "VELÁZQUEZ", "MUÑOZ",     "ROJAS",    "CONTRERAS",
    "SALAZAR",   "LUNA",    "ORTEGA",    "SANTIAGO",  "GUERRERO",  "ESTRADA",  "BAUTISTA",
    "CORTÉS",    "SOTO",    "ALVARADO",  "ESPINOZA",  "LARA",      "ÁVILA",    "RÍOS",
    "CERVANTES", "SILVA",   "DELGADO",   "VEGA",      "MÁRQUEZ",   "SANDOVAL", "CARRILLO",
    "LEÓN",      "MEJÍA",   "SOLÍS",     "IBARRA",    "NÚÑEZ",     "CAMPOS",   "VALDEZ",
    "NAVARRO",   "PATIÑO",  "CASTAÑEDA", "YÁÑEZ",     "PEÑA",      "TREVIÑO",  "IBÁÑEZ"};
const std::vector<std::string> kSyllable = {"ZA", "VA",  "LE",  "TA",  "RO", "MI",  "GU",  "CHI",
                                            "XO", "TLA", "PAN", "QUE", "BA", "NE",  "DO",  "RI",
                                            "CO", "HUA", "YA",  "TE",  "SU", "MON", "GAL", "BER"};

class Names {
 public:
  // Builds the rare surnames from three or four syllables. These draws come from the same
  // generator as all later ones, so changing the loop also changes every person drawn afterwards.
  explicit Names(uint32_t seed) : rng_(seed) {
    for (int i = 0; i < 20000; ++i) {
      std::string s;
      const int n = 3 + static_cast<int>(rng_() % 2);
      for (int k = 0; k < n; ++k) s += kSyllable[rng_() % kSyllable.size()];
      tail_.push_back(s);
    }
  }
  // Zipf-like: the first entries of a list far more often than the last.
  const std::string& pick(const std::vector<std::string>& v) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    // Squaring u pushes the index towards zero: with 50 entries u = 0.5 gives 12, so about half of
    // the draws land in the first 13. Since u stays below 1, the index stays below the size.
    return v[static_cast<size_t>(static_cast<double>(v.size()) * u * u)];
  }
  std::string surname() { return rng_() % 10 < 7 ? pick(kSurname) : tail_[rng_() % tail_.size()]; }
  // Gives at least three words, one or two given names and then two surnames. altered() relies on
  // the last two words being the surnames.
  std::string person() {
    std::string n = pick(kGiven);
    if (rng_() % 3 == 0) n += " " + pick(kGiven);
    return n + " " + surname() + " " + surname();
  }
  // Days stop at 28 so that the date exists in every month. Years run from 1940 to 2004.
  std::string date() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%u", 1 + static_cast<unsigned>(rng_() % 28),
                  1 + static_cast<unsigned>(rng_() % 12),
                  1940 + static_cast<unsigned>(rng_() % 65));
    return buf;
  }
  uint32_t next() { return static_cast<uint32_t>(rng_()); }

 private:
  std::mt19937 rng_;
  std::vector<std::string> tail_;
};

// A planted customer: the extract's person written the way another system would.
std::string altered(const std::string& name, uint32_t how) {
  std::vector<std::string> w;
  // The bound includes the size, and j + 1 passes it after the last word. For "ANA CRUZ" i goes 0,
  // 4, 9 and the loop ends with two words.
  for (size_t i = 0; i <= name.size();) {
    size_t j = name.find(' ', i);
    if (j == std::string::npos) j = name.size();
    w.push_back(name.substr(i, j - i));
    i = j + 1;
  }
  std::string out;
  // Reads w at the time of the call, so the cases that change the words must do so before joining.
  auto join = [&] {
    for (const auto& x : w) out += (out.empty() ? "" : " ") + x;
  };
  switch (how % 5) {
    case 0:  // surnames first
      // JOSÉ LUIS CRUZ REYES becomes CRUZ REYES JOSÉ LUIS.
      std::rotate(w.begin(), w.end() - 2, w.end());
      join();
      break;
    case 1:  // second surname missing
      w.pop_back();
      join();
      break;
    case 2:  // lower case, accents and Ñ dropped
      join();
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
               {"Á", "a"}, {"É", "e"}, {"Í", "i"}, {"Ó", "o"}, {"Ú", "u"}, {"Ñ", "n"}}) {
        // Accented letters take two bytes in UTF-8, so they are replaced as strings before the
        // bytewise lower-casing below, which handles single characters only. MUÑOZ ends as munoz.
        for (size_t p; (p = out.find(from)) != std::string::npos;) out.replace(p, from.size(), to);
      }
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    case 3:  // one letter changed in the longest word
    {
      auto& longest = *std::max_element(w.begin(), w.end(),
                                        [](auto& a, auto& b) { return a.size() < b.size(); });
      // Length and position count bytes. The check for A to Z keeps the change from splitting an
      // accented letter: GONZÁLEZ becomes GONXÁLEZ, while CHÁVEZ has the second byte of Á at this
      // position and stays as it is.
      if (longest.size() >= 7 && longest[3] >= 'A' && longest[3] <= 'Z') {
        longest[3] = longest[3] == 'X' ? 'Y' : 'X';
      }
      join();
      break;
    }
    default:  // punctuation and blanks
      join();
      out = "  " + out + ".";
      break;
  }
  return out;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Resident memory now, from /proc.
long residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

void make(size_t nCustomers, size_t nRows, const fs::path& dir, size_t addressBytes) {
  const fs::path account = dir / "Cuenta";
  const fs::path customers = dir / "cartera.csv";
  if (fs::exists(customers)) return;
  fs::create_directories(account);
  Names names(17);

  // The extract: persons with a birth date on most rows, as the letters give them; the
  // notice column numbers the rows, so that the matches file names its entry.
  std::vector<std::vector<std::string>> extract;
  std::vector<std::string> extractName, extractBirth;
  for (size_t i = 0; i < nRows; ++i) {
    std::vector<std::string> r(orvelo::ocr::extractColumns.size());
    r[orvelo::ocr::kColNombre] = names.person();
    r[orvelo::ocr::kColFechaNac] = names.next() % 4 == 0 ? "" : names.date();
    r[orvelo::ocr::kColAccion] = "Agregar";
    r[orvelo::ocr::kColDetalle] = "Incorporación a la Lista de Personas Bloqueadas";
    r[orvelo::ocr::kColOficio] = "110/A/" + std::to_string(i / 5) + "/2025";
    r[orvelo::ocr::kColIdAviso] = std::to_string(i);
    r[orvelo::ocr::kColArchivo] = "Aviso/Oficio " + std::to_string(i / 5) + ".pdf";
    extractName.push_back(r[orvelo::ocr::kColNombre]);
    extractBirth.push_back(r[orvelo::ocr::kColFechaNac]);
    extract.push_back(std::move(r));
  }
  std::vector<std::string> header(orvelo::ocr::extractColumns.begin(),
                                  orvelo::ocr::extractColumns.end());
  orvelo::base::ignoreError(
      orvelo::ocr::writeCSVAll(account / "Extracto de oficios (acumulado).csv", header, extract));

  // Customers, with planted true matches ("T…", each naming its entry) and homonyms
  // ("H…": the same name, another birth date), written as they are made.
  const size_t plantedCount = std::min<size_t>(nRows / 2, 1000);
  std::ofstream out(customers, std::ios::binary);
  std::string csv = "\xEF\xBB\xBFNo. de cliente;Nombre completo;RFC;Fecha de nacimiento";
  csv += addressBytes > 0 ? ";Domicilio\r\n" : "\r\n";
  const std::string address = addressBytes > 0 ? ";" + std::string(addressBytes, 'x') : "";
  for (size_t i = 0; i < nCustomers; ++i) {
    std::string key = "K" + std::to_string(i), name, birth;
    if (i % (nCustomers / plantedCount) == 0 && i / (nCustomers / plantedCount) < plantedCount) {
      const size_t e = (i / (nCustomers / plantedCount)) * (nRows / plantedCount);
      const bool homonym = i % 3 == 0 && !extractBirth[e].empty();
      key = (homonym ? "H" : "T") + std::to_string(e);
      name = homonym ? extractName[e] : altered(extractName[e], names.next());
      birth = homonym ? "01/01/2004" : "";
    } else {
      name = names.person();
      birth = names.next() % 2 == 0 ? names.date() : "";
    }
    csv += key + ";" + name + ";;" + birth + address + "\r\n";
    if (csv.size() > (1 << 20)) {
      out << csv;
      csv.clear();
    }
  }
  out << csv;
}

int run(const fs::path& dir) {
  const auto t0 = std::chrono::steady_clock::now();
  scr::ScreenInput in{dir / "Cuenta", dir / "cartera.csv", orvelo::base::now()};
  const scr::ScreenResult r = scr::screenAccount(in);
  const auto t1 = std::chrono::steady_clock::now();
  if (!r.problem.empty()) {
    std::fprintf(stderr, "%s\n", r.problem.c_str());
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const long peak = ru.ru_maxrss / 1024;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf(
      "streaming customers=%lld total=%.3fs peak_rss=%ldMB rss_3s_after=%ldMB exacta=%lld "
      "probable=%lld homonimo=%lld file=%s\n",
      static_cast<long long>(r.customers), seconds(t0, t1), peak, residentMB(),
      static_cast<long long>(r.counts[0]), static_cast<long long>(r.counts[1]),
      static_cast<long long>(r.counts[2]), r.file.filename().string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc >= 5) {
    make(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10), argv[4],
         argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 0);
    return 0;
  }
  if (mode == "run" && argc == 3) return run(argv[2]);
  std::fprintf(stderr,
               "uso: screening_bench make <clientes> <filas> <carpeta> [bytes de domicilio]\n"
               "     screening_bench run <carpeta>\n");
  return 2;
}
