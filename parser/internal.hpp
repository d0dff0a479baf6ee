// The parser's inner operations, shared by its source files and reachable by its tests.
// Nothing outside parser/ calls these: the extraction run uses parser.hpp only.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser.hpp"

namespace orvelo::parser {

using Lines = std::vector<std::string>;
using Markers = std::vector<std::string_view>;

// ---- Text primitives ----

// The parts one after another (string + chains upset g++ 12's -Wrestrict at -O3).
std::string concat(std::initializer_list<std::string_view> parts);

std::string digitsFix(std::string_view s);
std::string lettersFix(std::string_view s);
// Every run of the blanks \t \n \f \r and space as one space.
std::string collapseBlanks(std::string_view s);
// key, a fragment of the folded, blank-collapsed text, as text writes it.
std::string titleFromFold(std::string_view text, std::string_view key);
double similarity(std::string_view a, std::string_view b);
const std::map<std::string, std::string, std::less<>>& monthNumbers();
const std::set<std::string, std::less<>>& connectorWords();

// titleFromFold over one text many times: the collapsed and folded forms are built once.
class FoldedText {
 public:
  explicit FoldedText(std::string_view text);
  std::string title(std::string_view key) const;

 private:
  std::string collapsed_, folded_;
  // Every kStep characters, the byte offsets of that character in folded_ and collapsed_.
  static constexpr size_t kStep = 512;
  std::vector<std::pair<size_t, size_t>> marks_;
};

// ---- Identifiers and dates ----

// The OCR repair marker fixRFCSymbols leaves after a repaired token.
inline constexpr char kRepairMarker = '\0';

// The marks around a key as read, in the note keyReadAs writes.
inline constexpr std::string_view kKeyNoteOpen = "⟦OCR: ";
inline constexpr std::string_view kKeyNoteClose = "⟧";

struct Repaired {
  std::string text;
  bool valid = false;
};

bool validYMD(std::string_view s);
Repaired normRFC(std::string_view candidate);
Repaired normCURP(std::string_view candidate);
std::string birthFromCURP(std::string_view curp);
std::string birthFromRFC(std::string_view rfc);
bool looksRFC(std::string_view token);
std::string fixRFCSymbols(std::string_view token);
// The name with the Ñ put back that a scan read as N, where the population key, built from
// the name, writes it as X; the name unchanged when the key says nothing of it.
std::string withTildeFromCURP(std::string_view name, std::string_view curp);
// The calendar year of the program's clock, local time.
int currentYear();

// ---- Names and aliases ----

// The fixed signer's name, printed on the letters beside the listed persons. These two
// words are never part of a name line and the given name ends a resumption table, so they
// are words no Mexican given name or surname is made of.
struct SignerName {
  std::string_view given, surname;
};
inline constexpr SignerName kSignerName{"ORVELINDO", "TANDRILEZ"};

const std::vector<std::string>& nonNameMarkers();

struct NameAlias {
  std::string name, alias;
};

NameAlias splitAlias(std::string_view s);
std::string cleanName(std::string_view s);
bool isNameLine(std::string_view line);
bool acronymFits(std::string_view text, std::string_view acronym);
bool endsWithConnector(std::string_view text);
std::string joinNote(std::string_view notes, std::string_view note);
std::string joinAlias(std::string_view aliases, std::string_view alias);

// ---- Table sections and rows ----

Lines section(const Lines& lines, std::string_view start, const Markers& stops);
Lines sectionHeader(const Lines& lines, const Markers& stops);
std::vector<Record> rowsFrom(const Lines& lines);
std::vector<Record> mergeRows(const std::vector<Record>& rows);

// ---- UN-list rows ----

std::vector<Record> unRows(const Lines& lines);

// ---- Patterns ----

struct PatternCheck {
  std::string name;
  bool ok;
  std::string error;
};
// Every compiled pattern of the parser with its compile state.
std::vector<PatternCheck> patternChecks();

}  // namespace orvelo::parser
