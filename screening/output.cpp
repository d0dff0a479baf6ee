// The «Coincidencias» file and the screening of one account as the job and the page use it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/thread_safety.hpp"
#include "screening/internal.hpp"
#include "screening/screening.hpp"
#include "sheet/sheet.hpp"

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
// What the matches of one screening may hold: the customers they name and the matches.
constexpr size_t kMaxKeptBytes = 192u << 20;
// What names one match across screenings: its level, the customer and the letter's person.
constexpr std::array<size_t, 7> kIdentityColumns = {0, 2, 3, 7, 9, 15, 21};

const base::CsvStyle kStyle{.crlf = true, .quoteAll = true};
// The workbook beside the CSV is what the officer opens; past this many matches it would be
// a file no one reads row by row, and holding its rows would pass what a screening may keep.
constexpr size_t kMaxBookRows = 50000;

// Local time to the minute, with hour and minute run together because Windows forbids a colon in
// file names: 7 March 2026 at 09:05 gives «2026-03-07 0905». Two calls within the same minute give
// the same text.
std::string stamp(base::TimePoint t) {
  const base::LocalTime l = base::localTime(t);
  auto two = [](int v) { return base::padLeft(std::to_string(v), 2); };
  return std::to_string(l.year) + "-" + two(l.month) + "-" + two(l.day) + " " + two(l.hour) +
         two(l.minute);
}

// A row as written, each cell guarded; the row's strings are reused from one to the next.
void writtenRow(const Customer& c, const ExtractEntry& e, const Match& m, bool fresh,
                std::vector<std::string>& row) {
  matchRow(c, e, m, fresh, row);
  for (auto& f : row) f = base::csvGuard(f);
}

uint64_t mixIn(uint64_t digest, uint64_t h) {
  return (digest ^ h) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
}

uint64_t cellsHash(const std::vector<std::string>& row, size_t col, uint64_t h) {
  return mixIn(h, std::hash<std::string_view>{}(col < row.size() ? row[col] : ""));
}

uint64_t identity(const std::vector<std::string>& row) {
  uint64_t h = 0;
  for (size_t col : kIdentityColumns) h = cellsHash(row, col, h);
  return h;
}

// The row as the file holds it, but for whether it was new.
uint64_t content(const std::vector<std::string>& row) {
  uint64_t h = row.size();
  for (size_t col = 0; col < row.size(); ++col) {
    if (col != kNuevoColumn) h = cellsHash(row, col, h);
  }
  return h;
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

// What the account's latest «Coincidencias» file reported, as hashes: the identities of its
// matches and a digest of its rows in the program's own columns, so that a screening that
// finds the same can say so without a new file, whatever the number of matches.
struct Reported {
  fs::path file;
  std::vector<uint64_t> identities;  // sorted
  uint64_t digest = 0;
  bool ours = false;  // written in the columns of this version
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
  std::ifstream in(file, std::ios::binary);
  if (!in) return r;
  bool header = true;
  auto row = [&](const std::vector<std::string>& cells) {
    if (header) {
      header = false;
      r.ours = cells.size() == matchColumns.size() &&
               std::equal(cells.begin(), cells.end(), matchColumns.begin());
      return true;
    }
    r.identities.push_back(identity(cells));
    r.digest = mixIn(r.digest, content(cells));
    return true;
  };
  auto first = [](std::string_view, std::string_view, char& sep) {
    sep = ',';
    return base::Error();
  };
  if (forEachTextRow(streamSource(in), first, row)) return Reported{};
  r.file = file;
  std::sort(r.identities.begin(), r.identities.end());
  return r;
}

// The matched customers, packed: each field's length and bytes, one after another, in
// pieces of a fixed size, so that growing never copies the bulk of what is kept.
class CustomerStore {
 public:
  void add(uint32_t at, const Customer& c) {
    size_t need = 0;
    for (const std::string* f : fields(c)) need += sizeof(uint32_t) + f->size();
    if (pieces_.empty() || pieces_.back().size() + need > kPiece) {
      pieces_.emplace_back().reserve(std::max(kPiece, need));
    }
    std::string& piece = pieces_.back();
    where_.push_back(
        {at, static_cast<uint32_t>(pieces_.size() - 1), static_cast<uint32_t>(piece.size())});
    for (const std::string* f : fields(c)) {
      const auto n = static_cast<uint32_t>(f->size());
      piece.append(reinterpret_cast<const char*>(&n), sizeof n);
      piece.append(*f);
    }
    bytes_ += need + sizeof(Where);
  }
  void seal() {
    std::sort(where_.begin(), where_.end(),
              [](const Where& a, const Where& b) { return a.customer < b.customer; });
  }
  void get(uint32_t at, Customer& c) const {
    const auto it = std::lower_bound(where_.begin(), where_.end(), at,
                                     [](const Where& w, uint32_t v) { return w.customer < v; });
    const std::string& piece = pieces_[it->piece];
    size_t p = it->offset;
    for (std::string* f : {&c.key, &c.name, &c.rfc, &c.curp, &c.birth}) {
      uint32_t n = 0;
      std::memcpy(&n, piece.data() + p, sizeof n);
      f->assign(piece, p + sizeof n, n);
      p += sizeof n + n;
    }
  }
  size_t bytes() const { return bytes_; }

 private:
  static constexpr size_t kPiece = 1u << 20;
  struct Where {
    uint32_t customer, piece, offset;
  };
  static std::array<const std::string*, 5> fields(const Customer& c) {
    return {&c.key, &c.name, &c.rfc, &c.curp, &c.birth};
  }
  std::deque<std::string> pieces_;
  std::vector<Where> where_;
  size_t bytes_ = 0;
};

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
    batchBytes_ += c.key.size() + c.name.size() + c.rfc.size() + c.curp.size() + c.birth.size();
    batch_.push_back(std::move(c));
    if (batch_.size() == kBatch || batchBytes_ >= kBatchBytes) flush();
  }

  // Waits for every batch.
  void finish() {
    if (workers_.empty()) return;
    flush();
    {
      base::MutexLock lock(mu_);
      closed_ = true;
    }
    ready_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
    collect();
    customers.seal();
  }

  std::vector<Found> found;  // customers named by their position in the file
  CustomerStore customers;
  // What the matches kept hold: bounded, so that no file makes the program outgrow its size.
  size_t keptBytes() const { return customers.bytes() + found.size() * sizeof(Found); }

 private:
  // A batch is a few thousand customers, and never many bytes, whatever their cells hold.
  static constexpr size_t kBatch = 4096, kBatchBytes = 1u << 20, kMaxQueued = 8;
  struct Batch {
    size_t first;
    std::vector<Customer> customers;
  };
  struct Done {
    std::vector<Found> found;
    std::vector<Customer> customers;  // one per customer in `found`, in its order
  };

  void flush() {
    if (batch_.empty()) return;
    Batch b{read_, std::move(batch_)};
    read_ += b.customers.size();
    batch_ = {};
    batch_.reserve(kBatch);
    batchBytes_ = 0;
    base::UniqueLock lock(mu_);
    while (queue_.size() >= kMaxQueued) room_.wait(lock);
    queue_.push_back(std::move(b));
    lock.unlock();
    ready_.notify_one();
    collect();
  }

  void work(const ExtractIndex& index) {
    CustomerMatcher matcher(index);
    std::vector<Found> mine;
    for (;;) {
      Batch b;
      {
        base::UniqueLock lock(mu_);
        while (!closed_ && queue_.empty()) ready_.wait(lock);
        if (queue_.empty()) return;
        b = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      mine.clear();
      for (size_t i = 0; i < b.customers.size(); ++i) {
        matcher.match(b.customers[i], b.first + i, mine);
      }
      if (mine.empty()) continue;
      Done d{std::move(mine), {}};
      for (size_t i = 0; i < d.found.size(); ++i) {
        if (i == 0 || d.found[i].customer != d.found[i - 1].customer) {
          d.customers.push_back(std::move(b.customers[d.found[i].customer - b.first]));
        }
      }
      mine = {};
      base::MutexLock lock(mu_);
      done_.push_back(std::move(d));
    }
  }

  // What the matchers found is kept by the reading thread, so that the large lists grow in
  // its heap and every byte of them goes back to the system when they are freed.
  void collect() {
    std::deque<Done> done;
    {
      base::MutexLock lock(mu_);
      done.swap(done_);
    }
    for (const Done& d : done) {
      size_t k = 0;
      for (size_t i = 0; i < d.found.size(); ++i) {
        if (i == 0 || d.found[i].customer != d.found[i - 1].customer) {
          customers.add(d.found[i].customer, d.customers[k++]);
        }
      }
      found.insert(found.end(), d.found.begin(), d.found.end());
    }
  }

  std::vector<Customer> batch_;
  size_t batchBytes_ = 0;
  size_t read_ = 0;
  base::Mutex mu_;
  base::CondVar ready_, room_;
  std::deque<Batch> queue_ GUARDED_BY(mu_);
  std::deque<Done> done_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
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
  bool tooMany = false;
  auto visit = [&](Customer&& c) {
    ++customers;
    if (!pipeline) return true;
    pipeline->add(std::move(c));
    tooMany = pipeline->keptBytes() > kMaxKeptBytes;
    return !tooMany;
  };
  ReadProgress progress{in.progress, [&] { return stopped = in.stopped && in.stopped(); }};
  base::Error cerr = forEachCustomer(in.customerFile, visit, progress);
  if (pipeline) {
    pipeline->finish();
    // The batches still being matched when the reading ended count as well.
    tooMany = tooMany || pipeline->keptBytes() > kMaxKeptBytes;
  }
  if (stopped) {
    r.stopped = true;
    r.problem =
        "se detuvo el cruce de la cartera antes de terminar: no se escribió ningún archivo de "
        "coincidencias";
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
  if (tooMany) {
    r.problem =
        "no se pudo cruzar la cartera: da más coincidencias con el extracto de las que "
        "el programa puede guardar (" +
        groupThousands(static_cast<int64_t>(pipeline->found.size())) + " en los primeros " +
        groupThousands(customers) +
        " clientes); revise que la cartera y el extracto sean los de la cuenta";
    return;
  }
  if (!haveExtract) return;  // no letter read yet: nothing to screen
  if (!extractProblem.empty()) {
    r.problem = extractProblem;
    return;
  }

  std::vector<Found>& found = pipeline->found;
  sortFound(found);
  std::vector<LetterKind> kinds;
  for (const auto& e : entries) kinds.push_back(letterKind(e));
  const Reported before = lastReported(in.accountFolder);

  // One pass writes the file under a temporary name and learns whether it says anything the
  // latest file did not; only then is it put in place. The rows are spelt out by several
  // threads, a window of them at a time, and written in their order.
  const auto file = in.accountFolder / ("Coincidencias " + stamp(in.now) + ".csv");
  auto [out, werr] = base::NewFile::beside(file);
  if (!werr) {
    werr =
        out->write(std::string(base::kUtf8Bom) +
                   base::csvRecord(
                       std::vector<std::string>(matchColumns.begin(), matchColumns.end()), kStyle));
  }
  const size_t threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 4u));
  constexpr size_t kWindow = 1u << 16;
  std::vector<std::string> pieces(threads);
  // The workbook's rows, as matchRow gives them (a workbook cell is never a formula).
  std::vector<std::vector<std::string>> bookRows(found.size() <= kMaxBookRows ? found.size() : 0);
  std::vector<uint64_t> contents(kWindow);
  std::vector<char> fresh(kWindow);
  const CustomerStore& kept = pipeline->customers;
  auto spell = [&](size_t from, size_t to, size_t first, std::string& piece) {
    Customer c;
    std::vector<std::string> row;
    // The few ways a match can be described, spelt out once each.
    std::unordered_map<uint32_t, Match> described;
    piece.clear();
    for (size_t i = from; i < to; ++i) {
      const Found& f = found[i];
      kept.get(f.customer, c);
      const auto kind = kinds[f.entry];
      const uint32_t how = f.evidence | uint32_t{f.level} << 16 | static_cast<uint32_t>(kind) << 24;
      auto it = described.find(how);
      if (it == described.end()) it = described.emplace(how, describe(f, kind)).first;
      matchRow(c, entries[f.entry], it->second, false, row);
      if (!bookRows.empty()) bookRows[i] = row;
      for (auto& cell : row) cell = base::csvGuard(cell);
      const bool isNew =
          !std::binary_search(before.identities.begin(), before.identities.end(), identity(row));
      contents[i - first] = content(row);
      fresh[i - first] = isNew;
      row[kNuevoColumn] = isNew ? "Sí" : "No";
      if (!bookRows.empty()) bookRows[i][kNuevoColumn] = row[kNuevoColumn];
      piece += base::csvRecord(row, kStyle);
    }
  };
  uint64_t digest = 0;
  for (size_t first = 0; first < found.size(); first += kWindow) {
    const size_t last = std::min(found.size(), first + kWindow);
    const size_t share = (last - first + threads - 1) / threads;
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
      const size_t from = std::min(last, first + t * share), to = std::min(last, from + share);
      pool.emplace_back(spell, from, to, first, std::ref(pieces[t]));
    }
    for (auto& t : pool) t.join();
    for (size_t i = first; i < last; ++i) {
      const Found& f = found[i];
      digest = mixIn(digest, contents[i - first]);
      ++r.counts[f.level];
      if (r.matches.size() < kMaxNamedMatches) {
        Customer c;
        kept.get(f.customer, c);
        const Match m = describe(f, kinds[f.entry]);
        r.matches.push_back(
            {m.level, c.name, entries[f.entry].nombre, m.task, fresh[i - first] != 0});
      }
    }
    for (const std::string& piece : pieces) {
      if (!werr) werr = out->write(piece);
    }
  }
  if (before.ours && digest == before.digest &&
      static_cast<size_t>(r.total()) == before.identities.size()) {
    r.file = before.file;  // the same matches as last time: the temporary goes
    return;
  }
  if (!werr) werr = out->commit();
  if (werr) {
    r.problem = "no se pudo escribir «" + base::pathText(file.filename()) + "»: " + werr.message();
    return;
  }
  r.file = file;
  const auto book = fs::path(file).replace_extension(".xlsx");
  if (found.size() > kMaxBookRows) {
    r.problem = "no se escribió «" + base::pathText(book.filename()) +
                "»: " + groupThousands(static_cast<int64_t>(found.size())) +
                " coincidencias pasan de las " +
                groupThousands(static_cast<int64_t>(kMaxBookRows)) +
                " que caben en el libro; todas están en el CSV";
  } else if (base::Error err = sheet::writeWorkbook(book, matchesTable(std::move(bookRows)))) {
    r.problem = "no se pudo escribir «" + base::pathText(book.filename()) + "»: " + err.message();
  }
}

}  // namespace

std::string groupThousands(int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever the digits still to come are a multiple of three: 12480 has three
    // left at i = 2, giving «12 480». The i > 0 test keeps 480 from starting with a space.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

void matchRow(const Customer& c, const ExtractEntry& e, const Match& m, bool fresh,
              std::vector<std::string>& row) {
  // Every date in one form, whatever form the customer file used.
  const std::string cBirth = dayFirst(c.birth), eBirth = dayFirst(e.fechaNac),
                    eDate = dayFirst(e.fechaOficio),
                    review = joinNote(e.revisar, centuryNote(c.birth));
  const std::array<std::string_view, matchColumns.size()> cells = {levelText(m.level),
                                                                   m.task,
                                                                   c.key,
                                                                   c.name,
                                                                   c.rfc,
                                                                   c.curp,
                                                                   cBirth,
                                                                   e.nombre,
                                                                   e.alias,
                                                                   e.rfc,
                                                                   e.curp,
                                                                   eBirth,
                                                                   m.fields,
                                                                   m.differ,
                                                                   e.accion,
                                                                   e.oficio,
                                                                   eDate,
                                                                   e.idAviso,
                                                                   e.documento,
                                                                   fresh ? "Sí" : "No",
                                                                   review,
                                                                   e.archivo};
  row.resize(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) row[i].assign(cells[i]);
}

std::string matchesCSV(const std::vector<Customer>& customers,
                       const std::vector<ExtractEntry>& entries, const std::vector<Match>& matches,
                       const std::vector<bool>& fresh) {
  std::string out(base::kUtf8Bom);
  out +=
      base::csvRecord(std::vector<std::string>(matchColumns.begin(), matchColumns.end()), kStyle);
  std::vector<std::string> row;
  for (size_t i = 0; i < matches.size(); ++i) {
    const Match& m = matches[i];
    writtenRow(customers[m.customer], entries[m.entry], m, i >= fresh.size() || fresh[i], row);
    out += base::csvRecord(row, kStyle);
  }
  return out;
}

ScreenResult screenAccount(const ScreenInput& in) {
  keepLargeBlocksApart();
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
  // Only exactly one takes the singular; zero reads «0 clientes leídos el …».
  return groupThousands(customers) +
         (customers == 1 ? " cliente leído el " : " clientes leídos el ") + two(l.day) + "/" +
         two(l.month) + "/" + std::to_string(l.year);
}

}  // namespace orvelo::screening
