// The screening's inner pieces, shared by its source files and reachable by its tests.
// Nothing outside screening/ calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "screening/screening.hpp"
#include "sheet/sheet.hpp"

namespace orvelo::screening {

// Hashing for string-keyed containers that look up by std::string_view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Bounds on what a customer file may make the program hold. A core system's export of a
// large entity stays well inside them; anything beyond is refused with a clear line.
inline constexpr size_t kMaxFileBytes = 256u << 20;
inline constexpr size_t kMaxRows = 2'000'000;
inline constexpr size_t kMaxColumns = 256;
inline constexpr size_t kMaxCellBytes = 1024;
inline constexpr size_t kMaxHeaderSearchRows = 50;
// XLSX: what one entry may inflate to, absolutely and relative to the file.
inline constexpr uint64_t kMaxXmlBytes = 1ull << 30;
inline constexpr uint64_t kMaxInflateRatio = 200;
inline constexpr uint64_t kMinXmlAllowance = 64u << 20;
inline constexpr size_t kMaxSharedStrings = 4'000'000;
// What the shared strings may hold together: a full sheet of customers' names and keys.
inline constexpr size_t kMaxSharedStringBytes = 96u << 20;

// ---- Reading ----

// Receives each row; returning false stops the reading early (without an error).
using RowVisitor = std::function<bool(const std::vector<std::string>& row)>;

// Text as UTF-8: a leading byte-order mark dropped; bytes that are not UTF-8 taken as
// Windows-1252, the code page Excel saves "CSV" in on Spanish Windows.
std::string decodeText(std::string_view bytes);
// The same for one piece of a file, without the mark, appended to `out`. Pieces cut right
// after an ASCII byte decode as the whole would.
void appendDecoded(std::string_view bytes, std::string& out);

// CSV rows with the given separator, from text given in pieces of any size. Quotes as
// spreadsheets write them, read leniently: a quote inside an unquoted field, or one not
// followed by a separator or line end inside a quoted field, is kept. CR LF, LF and a lone
// CR end a line. Cells are cut to kMaxCellBytes and rows to kMaxColumns, so that what it
// holds stays one bounded row whatever the file.
class CsvParser {
 public:
  explicit CsvParser(char sep);
  // Both return false when the visitor stopped the reading.
  bool feed(std::string_view text, const RowVisitor& visit);
  bool finish(const RowVisitor& visit);  // the end of the text

 private:
  enum class State { Start, Plain, Quoted, QuoteInQuoted, AfterCR };
  void append(std::string_view s);
  void endCell();
  bool endRow(const RowVisitor& visit);
  char sep_;
  State state_ = State::Start;
  bool afterSep_ = false;
  std::vector<std::string> row_;
  std::string cell_;
};

// All the rows of one text.
void forEachCsvRow(std::string_view text, char sep, const RowVisitor& visit);

// Text read in blocks: large enough to read fast, small enough that what is held does not
// grow with the file.
inline constexpr size_t kBlockBytes = 4u << 20;
// Reads up to n bytes into buf; returns how many, 0 at the end, -1 on a failure.
using BlockSource = std::function<int64_t(char* buf, size_t n)>;
BlockSource memorySource(std::string_view bytes);
BlockSource streamSource(std::istream& in);
// Sees the first block as read and decoded; sets the separator or refuses the file.
using FirstBlock =
    std::function<base::Error(std::string_view raw, std::string_view text, char& sep)>;

// The CSV rows of a text read block by block: a leading byte-order mark dropped, each block
// decoded as decodeText would the whole. `afterBlock` gets the bytes read so far and may
// stop the reading by returning false. A failure to read is an error with an empty message.
base::Error forEachTextRow(const BlockSource& source, const FirstBlock& first,
                           const RowVisitor& visit,
                           const std::function<bool(int64_t done)>& afterBlock = {});

// Tells the header row of the customer table.
using RowTest = std::function<bool(const std::vector<std::string>& row)>;

// The customer table of an XLSX workbook: the first sheet, in the workbook's order, with a
// row `isHeader` accepts among its first kMaxHeaderSearchRows rows, from that row on. Cells
// are placed by their references and read as the sheet shows them: texts as written,
// numbers under their number format (a date format gives DD/MM/YYYY; integers never come
// in exponent form). No such sheet: no row.
base::Error forEachXlsxRow(std::string_view bytes, const RowTest& isHeader,
                           const RowVisitor& visit);

// The same for an OpenDocument spreadsheet (.ods): cells as the sheet shows them, merged
// and repeated cells in their columns.
base::Error forEachOdsRow(std::string_view bytes, const RowTest& isHeader, const RowVisitor& visit);

// Receives each customer; returning false stops the reading early (without an error).
using CustomerVisitor = std::function<bool(Customer&& c)>;

struct ReadProgress {
  std::function<void(int64_t done, int64_t total)> progress;  // bytes read, file size
  std::function<bool()> stopped;                              // true stops, without an error
};

// The customers of a file one by one, in file order. A CSV file is read in blocks, holding
// one row at a time whatever its size; an XLSX workbook is read whole, within its bounds.
base::Error forEachCustomer(const std::filesystem::path& path, const CustomerVisitor& visit,
                            const ReadProgress& progress = {});
// The same from bytes in memory; `path` names the file and tells XLSX by its extension.
base::Error forEachCustomerIn(std::string_view bytes, const std::filesystem::path& path,
                              const CustomerVisitor& visit);

// readCustomersFrom with another bound on the number of customers.
base::Result<std::vector<Customer>> readCustomersBounded(std::string_view bytes,
                                                         const std::filesystem::path& path,
                                                         size_t maxRows);

// A screening's large blocks (the extract's index, the matches kept, the blocks read) come
// straight from the system and go back to it when freed, whichever thread asked for them.
void keepLargeBlocksApart();
// Hands the memory freed by a screening back to the system, so the idle program is small
// again.
void returnFreeMemory();

// 12480 as «12 480», the way the page and the messages write counts.
std::string groupThousands(int64_t n);

// Excel's serial day number ("29221", "29221.5") as DD/MM/YYYY, or empty.
std::string serialToDate(std::string_view s);

// A birth date (DD/MM/YYYY, D/M/YYYY, DD-MM-YYYY, YYYY-MM-DD, YYYY/MM/DD, DD/MM/YY, or a
// serial, with an optional time after it) as YYYYMMDD, or 0.
int32_t parseDate(std::string_view s);

// Two-digit years read the way spreadsheets read them: 00–29 as 2000–2029, 30–99 as
// 1930–1999. A birth year 00–29 may as well be 1900–1929: its century is a guess.
inline constexpr int kTwoDigitYearPivot = 30;
struct DateRead {
  int32_t ymd = 0;  // YYYYMMDD, or 0
  bool centuryGuessed = false;
};
DateRead readDate(std::string_view s);

// A date as DD/MM/YYYY whatever form it came in; text that is no date stays as written.
std::string dayFirst(std::string_view s);

// The review note for a customer's birth date whose century was guessed, or empty.
std::string centuryNote(std::string_view birth);

// ---- The matches file ----

// Rows of matchRow as a workbook: texts as text cells, the date columns as dates.
sheet::Table matchesTable(std::vector<std::vector<std::string>> rows);

// Two review notes as one, separated by "; "; an empty one adds nothing.
std::string joinNote(std::string_view notes, std::string_view note);

// ---- Comparison forms ----

// A name's letters and digits, upper case, accents and Ñ dropped, one space between words;
// apostrophes and the dots of initials join, a dot between two longer words, other
// punctuation and bracketed asides separate.
std::string foldName(std::string_view name);

// The comparison words of a name: accents and Ñ dropped, upper case, dots and apostrophes
// joining, other punctuation and bracketed asides separating; 0/1/5 read as O/I/S inside
// words; company legal forms at the end removed, and a title in front («LIC.», «ING.»); the
// particles DE, DEL, LA, LAS, LOS, Y, VDA and VIUDA removed. Sorted, since word order does
// not matter.
void nameWords(std::string_view name, std::vector<std::string>& out);
// The same words in the name's own order.
void nameWordsInOrder(std::string_view name, std::vector<std::string>& out);

// One spelling difference (one letter changed, added, dropped, or two neighbours swapped,
// or M read as RN by OCR) in a word of at least kFuzzyMinLength letters.
inline constexpr size_t kFuzzyMinLength = 6;
bool oneEditApart(std::string_view a, std::string_view b);

enum class NameFit { None, Loose, Strict };
// Strict: the same words. Loose: the same words but for one spelling difference and one
// word missing on one side (a second surname), the shorter side keeping at least two words.
// Both lists sorted.
NameFit fitNames(const std::vector<std::string>& a, const std::vector<std::string>& b);

// RFC and CURP in comparison form (upper case, without blanks, hyphens or dots, Ñ as N),
// or empty when the text does not have the key's shape (letters, then a date whose month and
// day can be) or is one of the generic RFCs core systems put where they have none.
std::string rfcForm(std::string_view s);
std::string curpForm(std::string_view s);

// Agreement of two keys present on both sides.
enum class Agree { Absent, Same, Differ };
// Persons' RFCs compare on their first ten characters when either lacks the homoclave.
struct RfcAgree {
  Agree agree;
  bool shortForm;  // agreed on ten characters only
};
RfcAgree compareRfc(std::string_view a, std::string_view b);

// ---- Matching ----

// The level what agrees and what differs support; `isMatch` false when the pair is no match.
Level levelOf(NameFit name, RfcAgree rfc, Agree curp, Agree birth, bool& isMatch);

// What a letter asks of the entity about its persons: block them (an addition, a revoked
// removal), let them operate again (a removal, a resumption), or not block a homonym it
// clears. Read from the extract's «Detalle», checked against its «Acción».
enum class LetterKind { Block, Unblock, Clear, Unknown };
LetterKind letterKind(const ExtractEntry& e);

// «Qué hacer» for a match of the level on a letter of the kind; `differ` names what differs.
std::string taskText(Level level, LetterKind kind, std::string_view differ);

// The extract indexed by its names and keys, built once and shared, read-only, by every
// matcher.
class ExtractIndex {
 public:
  explicit ExtractIndex(const std::vector<ExtractEntry>& entries);
  ~ExtractIndex();
  ExtractIndex(const ExtractIndex&) = delete;
  ExtractIndex& operator=(const ExtractIndex&) = delete;

 private:
  friend class CustomerMatcher;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A match as the matchers find it, small enough to keep millions of them: the level and
// the evidence it was judged on, which describe() spells out.
struct Found {
  uint32_t customer;  // position in the file: portfolios stay far below 2^32 customers
  uint32_t entry;
  uint16_t evidence;
  uint8_t level;
};
Match describe(const Found& f, LetterKind kind);

// Matches customers one at a time against the index; one per thread.
class CustomerMatcher {
 public:
  explicit CustomerMatcher(const ExtractIndex& index);
  ~CustomerMatcher();
  CustomerMatcher(const CustomerMatcher&) = delete;
  CustomerMatcher& operator=(const CustomerMatcher&) = delete;
  // Appends the matches of `c`, at position `ci` of its file.
  void match(const Customer& c, size_t ci, std::vector<Found>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// By level, then entry, then customer: the file's order.
void sortFound(std::vector<Found>& found);

}  // namespace orvelo::screening
