// The screening's inner pieces, shared by its source files and reachable by its tests.
// Nothing outside screening/ calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// CSV rows with the given separator. Quotes as spreadsheets write them, read leniently: a
// quote inside an unquoted field, or one not followed by a separator or line end inside a
// quoted field, is kept. CR LF, LF and a lone CR end a line. Cells are cut to
// kMaxCellBytes and rows to kMaxColumns.
void forEachCsvRow(std::string_view text, char sep, const RowVisitor& visit);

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

// readCustomersFrom with another bound on the number of customers.
base::Result<std::vector<Customer>> readCustomersBounded(std::string_view bytes,
                                                         const std::filesystem::path& path,
                                                         size_t maxRows);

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

// One match as a row under matchColumns, dates as DD/MM/YYYY, before any guard against
// formulas.
std::vector<std::string> matchRow(const Customer& c, const ExtractEntry& e, const Match& m);

// The same rows as a workbook: texts as text cells, the date columns as dates.
sheet::Table matchesTable(const std::vector<Customer>& customers,
                          const std::vector<ExtractEntry>& entries,
                          const std::vector<Match>& matches);

// Two review notes as one, separated by "; "; an empty one adds nothing.
std::string joinNote(std::string_view notes, std::string_view note);

// ---- Comparison forms ----

// A name's letters and digits, upper case, accents and Ñ dropped, one space between words;
// dots and apostrophes join, other punctuation and bracketed asides separate.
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

}  // namespace orvelo::screening
