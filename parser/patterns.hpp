// The parser's regular expressions, compiled once, and the two ways it searches with them.
// Private to parser/: it is the only header that exposes RE2.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelo::parser {

enum class Pat {
  OficioNumber,
  FileNumber,
  LooseNumber,
  CityDate,
  Agreement,
  EliminationRFC,
  Elimination,
  Procedure,
  Inclusion,
  Resolution,
  NotApplicable,
  PersonIncluded,
  AliasMarker,
  TableHeader,
  Token,
  Date,
  OCRSymbolToken,
  CompanyForm,
  CompanyWord,
  CURP,
  Bullet,
  TrailingAcronym,
  LooseCityDate,
  ProseRFC,
  ProseCURP,
  ProseBirth,
  kCount
};

const RE2& re(Pat p);
const char* patName(Pat p);

// One match: whole match first, then the groups (empty views for a group that took no part),
// each a view into the searched text.
struct Match {
  std::vector<std::string_view> g;
  size_t begin = 0, end = 0;  // byte offsets of the whole match
};

bool findFirst(const RE2& r, std::string_view text, Match* m);
bool contains(const RE2& r, std::string_view text);
// Matches left to right without overlap, as many as there are (at most limit).
std::vector<Match> findAll(const RE2& r, std::string_view text, size_t limit = SIZE_MAX);
// Every match replaced by what f makes of it.
std::string replaceAll(const RE2& r, std::string_view text,
                       const std::function<std::string(std::string_view)>& f);

}  // namespace orvelo::parser
