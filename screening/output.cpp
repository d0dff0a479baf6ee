// The «Coincidencias» file and the screening of one account as the job and the page use it.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "screening/internal.hpp"
#include "screening/screening.hpp"

namespace orvelo::screening {

const std::array<std::string_view, 22> matchColumns = {"Nivel",
                                                       "Qué hacer",
                                                       "Clave de cliente",
                                                       "Nombre del cliente",
                                                       "RFC del cliente",
                                                       "CURP del cliente",
                                                       "Fecha de nacimiento del cliente",
                                                       "Nombre en el oficio",
                                                       "Alias en el oficio",
                                                       "RFC en el oficio",
                                                       "CURP en el oficio",
                                                       "Fecha de nacimiento en el oficio",
                                                       "Coincide en",
                                                       "Difiere en",
                                                       "Acción",
                                                       "No. de oficio",
                                                       "Fecha del oficio",
                                                       "ID aviso",
                                                       "Documento",
                                                       "Nuevo en esta ejecución",
                                                       "Revisar",
                                                       "Archivo"};

namespace {

namespace fs = std::filesystem;

constexpr size_t kNuevoColumn = 19;
// What names one match across screenings: its level, the customer and the letter's person.
constexpr std::array<size_t, 7> kIdentityColumns = {0, 2, 3, 7, 9, 15, 21};

const base::CsvStyle kStyle{.crlf = true, .quoteAll = true};

// A spreadsheet takes a cell beginning with one of these for a formula, even inside
// quotes; an apostrophe in front keeps it text.
std::string inert(std::string_view cell) {
  if (!cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos) {
    return "'" + std::string(cell);
  }
  return std::string(cell);
}

std::string stamp(base::TimePoint t) {
  const base::LocalTime l = base::localTime(t);
  auto two = [](int v) { return base::padLeft(std::to_string(v), 2); };
  return std::to_string(l.year) + "-" + two(l.month) + "-" + two(l.day) + " " + two(l.hour) +
         two(l.minute);
}

// A row as written, each cell guarded.
std::vector<std::string> writtenRow(const Customer& c, const ExtractEntry& e, const Match& m,
                                    bool fresh) {
  std::vector<std::string> row = matchRow(c, e, m, fresh);
  for (auto& f : row) f = inert(f);
  return row;
}

std::string identity(const std::vector<std::string>& row) {
  std::vector<std::string> key;
  for (size_t col : kIdentityColumns) key.push_back(col < row.size() ? row[col] : "");
  return base::csvRecord(key, kStyle);
}

// The row as the file holds it, but for whether it was new.
std::string content(std::vector<std::string> row) {
  if (row.size() > kNuevoColumn) row[kNuevoColumn].clear();
  return base::csvRecord(row, kStyle);
}

// «Coincidencias AAAA-MM-DD HHMM.csv»: the stamp sorts them in time.
bool isMatchesFile(const std::string& name) {
  static constexpr std::string_view pattern = "Coincidencias 0000-00-00 0000.csv";
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = pattern[i] == '0';
    if (digit ? (name[i] < '0' || name[i] > '9') : name[i] != pattern[i]) return false;
  }
  return true;
}

// What the account's latest «Coincidencias» file reported: the identities of its matches
// and its rows in the program's own columns, so that a screening finding the same can say
// so without a new file.
struct Reported {
  fs::path file;
  std::set<std::string> identities;
  std::vector<std::string> rows;  // content(), in file order
};

Reported lastReported(const fs::path& accountFolder) {
  Reported r;
  std::error_code ec;
  std::string latest;
  for (fs::directory_iterator it(accountFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = base::pathText(it->path().filename());
    if (isMatchesFile(name) && name > latest && it->is_regular_file(ec)) latest = name;
  }
  if (latest.empty()) return r;
  const fs::path file = accountFolder / base::pathFromText(latest);
  auto [bytes, err] = base::readFile(file);
  if (err) return r;
  r.file = file;
  bool header = true, ours = false;
  forEachCsvRow(decodeText(bytes), ',', [&](const std::vector<std::string>& row) {
    if (header) {
      header = false;
      ours = row.size() == matchColumns.size() &&
             std::equal(row.begin(), row.end(), matchColumns.begin());
      if (!ours) r.rows.push_back("");  // another layout: never the same content
      return true;
    }
    r.identities.insert(identity(row));
    if (ours) r.rows.push_back(content(row));
    return true;
  });
  return r;
}

// Customers in batches from the reading thread to the matching threads, and what each
// batch matched back, keeping only the customers that matched.
class Pipeline {
 public:
  explicit Pipeline(const ExtractIndex& index) {
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 4u));
    for (unsigned i = 0; i < cores; ++i) {
      workers_.emplace_back([this, &index] { work(index); });
    }
  }
  ~Pipeline() { finish(); }

  void add(Customer&& c) {
    batch_.push_back(std::move(c));
    if (batch_.size() == kBatch) flush();
  }

  // Waits for every batch; the matches name customers by their position in the file.
  void finish() {
    if (workers_.empty()) return;
    flush();
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    ready_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
  }

  std::vector<Match> matches;
  std::vector<std::pair<size_t, Customer>> matched;  // by position in the file, unsorted
  size_t read = 0;

 private:
  static constexpr size_t kBatch = 4096, kMaxQueued = 8;
  struct Batch {
    size_t first;
    std::vector<Customer> customers;
  };

  void flush() {
    if (batch_.empty()) return;
    Batch b{read, std::move(batch_)};
    read += b.customers.size();
    batch_ = {};
    batch_.reserve(kBatch);
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
    queue_.push_back(std::move(b));
    lock.unlock();
    ready_.notify_one();
  }

  void work(const ExtractIndex& index) {
    CustomerMatcher matcher(index);
    std::vector<Match> found;
    for (;;) {
      Batch b;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        b = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      found.clear();
      for (size_t i = 0; i < b.customers.size(); ++i) {
        matcher.match(b.customers[i], b.first + i, found);
      }
      if (found.empty()) continue;
      std::lock_guard lock(mu_);
      for (const Match& m : found) {
        if (matched.empty() || matched.back().first != m.customer) {
          matched.emplace_back(m.customer, b.customers[m.customer - b.first]);
        }
        matches.push_back(m);
      }
    }
  }

  std::vector<Customer> batch_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<Batch> queue_;
  bool closed_ = false;
  std::vector<std::thread> workers_;
};

void screen(const ScreenInput& in, ScreenResult& r) {
  const auto extractPath = in.accountFolder / "Extracto de oficios (acumulado).csv";
  std::error_code ec;
  const bool haveExtract = std::filesystem::exists(extractPath, ec);
  std::vector<ExtractEntry> entries;
  std::string extractProblem;
  if (haveExtract) {
    auto [rows, eerr] = readExtract(extractPath);
    if (eerr) extractProblem = "no se pudo cruzar la cartera: " + eerr.message();
    entries = std::move(rows);
  }
  const ExtractIndex index(entries);
  std::optional<Pipeline> pipeline;
  // Without an extract the file is still read through, for the count the page shows.
  if (haveExtract && extractProblem.empty()) pipeline.emplace(index);
  int64_t customers = 0;
  bool stopped = false;
  auto visit = [&](Customer&& c) {
    ++customers;
    if (pipeline) pipeline->add(std::move(c));
    return true;
  };
  ReadProgress progress{in.progress, [&] { return stopped = in.stopped && in.stopped(); }};
  base::Error cerr = forEachCustomer(in.customerFile, visit, progress);
  if (pipeline) pipeline->finish();
  if (stopped) {
    r.stopped = true;
    r.problem =
        "se detuvo el cruce de la cartera antes de terminar: no se escribió ningún "
        "archivo de coincidencias";
    r.summary = r.problem;
    return;
  }
  if (cerr) {
    r.problem = cerr.message();
    r.summary = cerr.message();
    return;
  }
  r.customers = customers;
  r.summary = customersSummary(r.customers, in.now);
  if (!haveExtract) return;  // no letter read yet: nothing to screen
  if (!extractProblem.empty()) {
    r.problem = extractProblem;
    return;
  }

  // The matched customers alone, in file order; the matches renumbered to them.
  auto& matched = pipeline->matched;
  std::sort(matched.begin(), matched.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<size_t> positions;
  std::vector<Customer> kept;
  for (auto& [at, c] : matched) {
    positions.push_back(at);
    kept.push_back(std::move(c));
  }
  std::vector<Match> matches = std::move(pipeline->matches);
  pipeline.reset();
  for (Match& m : matches) {
    m.customer = static_cast<size_t>(
        std::lower_bound(positions.begin(), positions.end(), m.customer) - positions.begin());
  }
  sortMatches(matches);

  const Reported before = lastReported(in.accountFolder);
  std::vector<bool> fresh;
  std::vector<std::string> rows;
  for (const Match& m : matches) {
    const auto row = writtenRow(kept[m.customer], entries[m.entry], m, false);
    fresh.push_back(before.identities.count(identity(row)) == 0);
    rows.push_back(content(row));
    ++r.counts[static_cast<size_t>(m.level)];
    r.matches.push_back(
        {m.level, kept[m.customer].name, entries[m.entry].nombre, m.task, fresh.back()});
  }
  if (!before.file.empty() && rows == before.rows) {
    r.file = before.file;  // the same matches as last time: nothing new to write
    return;
  }
  const auto file = in.accountFolder / ("Coincidencias " + stamp(in.now) + ".csv");
  if (base::Error err = base::writeFileAtomic(file, matchesCSV(kept, entries, matches, fresh))) {
    r.problem = "no se pudo escribir «" + base::pathText(file.filename()) + "»: " + err.message();
    return;
  }
  r.file = file;
}

}  // namespace

std::string groupThousands(int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::vector<std::string> matchRow(const Customer& c, const ExtractEntry& e, const Match& m,
                                  bool fresh) {
  return {std::string(levelText(m.level)),
          m.task,
          c.key,
          c.name,
          c.rfc,
          c.curp,
          c.birth,
          e.nombre,
          e.alias,
          e.rfc,
          e.curp,
          e.fechaNac,
          m.fields,
          m.differ,
          e.accion,
          e.oficio,
          e.fechaOficio,
          e.idAviso,
          e.documento,
          fresh ? "Sí" : "No",
          e.revisar,
          e.archivo};
}

std::string matchesCSV(const std::vector<Customer>& customers,
                       const std::vector<ExtractEntry>& entries, const std::vector<Match>& matches,
                       const std::vector<bool>& fresh) {
  std::string out(base::kUtf8Bom);
  out +=
      base::csvRecord(std::vector<std::string>(matchColumns.begin(), matchColumns.end()), kStyle);
  for (size_t i = 0; i < matches.size(); ++i) {
    const Match& m = matches[i];
    const bool isNew = i >= fresh.size() || fresh[i];
    out += base::csvRecord(writtenRow(customers[m.customer], entries[m.entry], m, isNew), kStyle);
  }
  return out;
}

ScreenResult screenAccount(const ScreenInput& in) {
  ScreenResult r;
  screen(in, r);
  // A large portfolio's batches leave the heap far larger than the idle program needs.
  returnFreeMemory();
  return r;
}

std::string resultFragment(int64_t matches) {
  if (matches == 0) return "";
  return std::to_string(matches) + " coincidencia(s) con la cartera (ver «Coincidencias…»)";
}

std::string screeningPhase(int64_t done, int64_t total) {
  std::string text = "Cruzando la cartera de clientes…";
  if (total > 0) text += " " + std::to_string(std::min<int64_t>(done * 100 / total, 100)) + " %";
  return text;
}

std::string customersSummary(int64_t customers, base::TimePoint when) {
  const base::LocalTime l = base::localTime(when);
  auto two = [](int v) { return base::padLeft(std::to_string(v), 2); };
  return groupThousands(customers) +
         (customers == 1 ? " cliente leído el " : " clientes leídos el ") + two(l.day) + "/" +
         two(l.month) + "/" + std::to_string(l.year);
}

}  // namespace orvelo::screening
