// A UN Security Council list entry: the name and its aliases.
#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode_extra.hpp"
#include "parser/internal.hpp"
#include "parser/patterns.hpp"

namespace orvelo::parser {

namespace {
// Turns the lines of one list entry into a single record, or none when no name is found. Each
// folded line is sorted as a label, a date, a bulleted alias or plain text, and plain text goes to
// the name or the aliases depending on what came before, so the lines must arrive in printed
// order. The collected pieces are joined first and repaired afterwards, because the repairs look
// for words between single spaces.
const std::vector<std::string_view>& unLabelLines() {
  static const std::vector<std::string_view> l{
      "FECHA DE", "NACIMIENTO",   "NOMBRE",    "ALIAS DE BUENA", "ALIAS DE BAJA",
      "CALIDAD",  "NACIONALIDAD", "DIRECCION", "OTROS DATOS",    "DESIGNACION"};
  return l;
}

// A label may be followed by a space and up to 10 more bytes. "FECHA DE NACIMIENTO" has 19 bytes,
// under the 8 + 12 allowed for "FECHA DE", so it counts; a longer line is taken as text.
bool isLabel(std::string_view t) {
  for (auto e : unLabelLines()) {
    if (t == e) return true;
    if (t.size() > e.size() && t.starts_with(e) && t[e.size()] == ' ' && t.size() < e.size() + 12) {
      return true;
    }
  }
  return false;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string s;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) s += ' ';
    s += pieces[i];
  }
  return s;
}

// Pieces joined with one space, " ; " as "; ", blanks collapsed, ends trimmed.
std::string joinPieces(const std::vector<std::string>& pieces) {
  std::string s = joined(pieces);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // unRows puts a lone ";" between aliases, which joining surrounds with spaces: "A", ";", "B"
    // becomes "A; B".
    if (s.compare(i, 3, " ; ") == 0) {
      out += "; ";
      i += 2;
    } else {
      out += s[i];
    }
  }
  return std::string(base::trimRunes(collapseBlanks(out), U" .;,"));
}

// The French words OCR breaks most often in list entries.
std::string frenchRepairs(std::string_view s) {
  static const std::pair<std::string_view, std::string_view> kRepairs[] = {
      {" POLIR ", " POUR "}, {" P0UR ", " POUR "}, {" FRANCAIS ", " FRANÇAIS "}};
  // The padding lets the first and last word match too, since each pattern includes the spaces
  // around it. Every replacement keeps those spaces, so the last line can cut one byte from each
  // end.
  std::string padded = concat({" ", s, " "});
  std::string out;
  for (size_t i = 0; i < padded.size();) {
    bool hit = false;
    for (const auto& [from, to] : kRepairs) {
      if (padded.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
        hit = true;
        break;
      }
    }
    if (!hit) out += padded[i++];
  }
  return out.substr(1, out.size() - 2);
}

// acronymFits over the pieces joined with spaces and then t, without building the joined
// text: the walk stops as soon as the acronym is spelt.
bool fitsAcronym(const std::vector<std::string>& pieces, std::string_view t,
                 std::string_view acronym) {
  // i counts the letters spelt so far. A word that does not start with the next letter is passed
  // over, so "FRENTE DE LIBERACION" spells "FL" despite the DE.
  size_t i = 0;
  auto walk = [&](std::string_view piece) {
    for (auto w : base::fields(piece)) {
      if (i >= acronym.size()) return;
      std::string_view tw = base::trimRunes(w, U"().,;:");
      if (!tw.empty() && tw[0] == acronym[i]) ++i;
    }
  };
  for (const auto& p : pieces) {
    if (i >= acronym.size()) break;
    walk(p);
  }
  walk(t);
  return i == acronym.size();
}

// endsWithConnector of the pieces joined with spaces: only the last piece with a word counts.
bool piecesEndWithConnector(const std::vector<std::string>& pieces) {
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (!base::trimSpace(*it).empty()) return endsWithConnector(*it);
  }
  return false;
}
}  // namespace

std::vector<Record> unRows(const Lines& lines) {
  std::vector<std::string> names, aliases;
  bool inAlias = false, nameClosed = false;
  // The entry's date of birth: the first date line under its label.
  std::string birth;
  bool birthLabel = false;
  for (const std::string& line : lines) {
    std::string ft = fold(line);
    std::string t(base::trimSpace(ft));
    if (t.empty()) continue;
    if (isLabel(t)) {
      birthLabel = t.find("NACIMIENTO") != std::string::npos;
      continue;
    }
    // A date line as a scan leaves it: letters read for its digits («07/O3/1986»).
    Match d;
    const std::string digits = digitsFix(t);
    if (findFirst(re(Pat::Date), digits, &d) && base::fields(t).size() < 3) {
      if (birthLabel && birth.empty())
        birth = fmt::format("{}/{}/{}", base::padLeft(d.g[1], 2), base::padLeft(d.g[2], 2), d.g[3]);
      continue;
    }
    birthLabel = false;
    Match b;
    if (findFirst(re(Pat::Bullet), t, &b)) {
      if (!aliases.empty()) aliases.emplace_back(";");
      aliases.emplace_back(base::trimSpace(std::string_view(t).substr(b.end)));
      inAlias = true;
      continue;
    }
    Match acr;
    bool trailing = findFirst(re(Pat::TrailingAcronym), t, &acr);
    bool continues;
    if (trailing) {
      bool fitsName = !nameClosed && fitsAcronym(names, t, acr.g[1]);
      bool fitsAlias = fitsAcronym(aliases, t, acr.g[1]);
      continues = inAlias && fitsAlias && !fitsName;
    } else if (!inAlias) {
      continues = false;
    } else if (nameClosed) {
      continues = true;
    } else {
      continues = piecesEndWithConnector(aliases) && !piecesEndWithConnector(names);
    }
    if (continues) {
      aliases.push_back(t);
      if (trailing) inAlias = false;
    } else if (nameClosed) {
      aliases.push_back(t);
    } else {
      names.push_back(t);
      nameClosed = trailing;
    }
  }
  std::string name = joinPieces(names);
  if (name.empty()) return {};
  Record r;
  r.Nombre = frenchRepairs(name);
  r.Alias = frenchRepairs(joinPieces(aliases));
  r.FechaNac = birth;
  r.Revisar = "Lista de la ONU: verificar nombre y alias contra el PDF";
  return {r};
}

}  // namespace orvelo::parser
