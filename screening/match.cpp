// Customers against extract entries through an inverted index of the extract's names and
// keys, never all pairs: a customer only meets the entries that share a pair of its name
// words (or a spelling of them one letter apart), or its RFC or CURP.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "screening/internal.hpp"
#include "screening/screening.hpp"

namespace orvelo::screening {

namespace {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// One way an entry names its person: the name, an alias, or the name with two neighbouring
// words joined (OCR breaks long words with a blank).
struct Variant {
  uint32_t entry;
  bool alias;
  bool joined;
  std::vector<std::string> words;  // sorted
};

struct Evidence {
  NameFit fit = NameFit::None;
  bool alias = false;
};

bool better(const Evidence& a, const Evidence& b) {
  if (a.fit != b.fit) return a.fit > b.fit;
  return !a.alias && b.alias;
}

uint64_t pairKey(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(a) << 32) | b;
}

std::vector<std::string> splitAliases(std::string_view alias) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= alias.size()) {
    size_t j = alias.find(';', i);
    if (j == std::string_view::npos) j = alias.size();
    out.emplace_back(alias.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The same words in the letter's order, so neighbours can be joined.
std::vector<std::string> orderedWords(std::string_view name) {
  std::vector<std::string> sorted;
  nameWords(name, sorted);
  std::vector<std::string> out;
  const std::string flat = foldName(name);
  std::vector<std::string> one;
  for (size_t i = 0; i < flat.size();) {
    size_t j = flat.find(' ', i);
    if (j == std::string::npos) j = flat.size();
    nameWords(std::string_view(flat).substr(i, j - i), one);
    // Only the words the full name kept (particles and legal forms are gone from it).
    if (one.size() == 1 && std::binary_search(sorted.begin(), sorted.end(), one[0])) {
      out.push_back(one[0]);
    }
    i = j + 1;
  }
  return out;
}

struct Keys {
  std::string rfc, curp;
  int32_t birth = 0;
};

class Index {
 public:
  explicit Index(const std::vector<ExtractEntry>& entries) {
    keys_.resize(entries.size());
    for (uint32_t e = 0; e < entries.size(); ++e) {
      const ExtractEntry& x = entries[e];
      Keys& k = keys_[e];
      k.rfc = rfcForm(x.rfc);
      k.curp = curpForm(x.curp);
      k.birth = parseDate(x.fechaNac);
      if (k.rfc.size() == 12) byRfc12_[k.rfc].push_back(e);
      if (k.rfc.size() >= 10 && k.rfc.size() != 12) byRfc10_[k.rfc.substr(0, 10)].push_back(e);
      if (!k.curp.empty()) byCurp_[k.curp].push_back(e);
      // A key the letter's OCR left doubtful confirms when it agrees but never contradicts.
      doubtfulRfc_.push_back(x.revisar.find("RFC dudoso") != std::string::npos);
      doubtfulCurp_.push_back(x.revisar.find("CURP dudosa") != std::string::npos);
      addNames(e, x.nombre, false);
      for (const auto& a : splitAliases(x.alias)) addNames(e, a, true);
    }
    for (uint32_t id = 0; id < words_.size(); ++id) {
      const std::string& w = words_[id];
      if (w.size() + 1 < kFuzzyMinLength) continue;
      deletes_[w].push_back(id);
      for (size_t i = 0; i < w.size(); ++i) {
        deletes_[std::string(w).erase(i, 1)].push_back(id);
      }
    }
  }

  const std::vector<Variant>& variants() const { return variants_; }
  const Keys& keys(size_t e) const { return keys_[e]; }
  bool doubtfulRfc(size_t e) const { return doubtfulRfc_[e]; }
  bool doubtfulCurp(size_t e) const { return doubtfulCurp_[e]; }

  // The extract words `w` stands for: itself and those one spelling apart.
  const std::vector<uint32_t>& wordMatches(const std::string& w) {
    if (auto it = cache_.find(w); it != cache_.end()) return it->second;
    std::vector<uint32_t> ids;
    if (auto it = vocab_.find(w); it != vocab_.end()) ids.push_back(it->second);
    if (w.size() + 1 >= kFuzzyMinLength) {
      auto consider = [&](std::string_view form) {
        auto it = deletes_.find(form);
        if (it == deletes_.end()) return;
        for (uint32_t id : it->second) {
          if (std::find(ids.begin(), ids.end(), id) == ids.end() && oneEditApart(w, words_[id])) {
            ids.push_back(id);
          }
        }
      };
      consider(w);
      std::string d;
      for (size_t i = 0; i < w.size(); ++i) {
        d.assign(w).erase(i, 1);
        consider(d);
      }
    }
    return cache_.emplace(w, std::move(ids)).first->second;
  }

  template <class F>
  void forPair(uint32_t a, uint32_t b, F&& f) const {
    if (auto it = pairs_.find(pairKey(a, b)); it != pairs_.end()) {
      for (uint32_t v : it->second) f(v);
    }
  }
  template <class F>
  void forSingle(uint32_t a, F&& f) const {
    if (auto it = singles_.find(a); it != singles_.end()) {
      for (uint32_t v : it->second) f(v);
    }
  }
  template <class F>
  void forKeys(const std::string& rfc, const std::string& curp, F&& f) const {
    auto each = [&](const StringMap<std::vector<uint32_t>>& m, std::string_view k) {
      if (auto it = m.find(k); it != m.end()) {
        for (uint32_t e : it->second) f(e);
      }
    };
    if (rfc.size() == 12) each(byRfc12_, rfc);
    if (rfc.size() == 13 || rfc.size() == 10) each(byRfc10_, std::string_view(rfc).substr(0, 10));
    if (!curp.empty()) each(byCurp_, curp);
  }

 private:
  uint32_t wordId(const std::string& w) {
    auto [it, fresh] = vocab_.emplace(w, static_cast<uint32_t>(words_.size()));
    if (fresh) words_.push_back(w);
    return it->second;
  }

  void addVariant(uint32_t entry, bool alias, bool joined, std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    const auto v = static_cast<uint32_t>(variants_.size());
    std::vector<uint32_t> ids;
    for (const auto& w : words) ids.push_back(wordId(w));
    if (ids.size() == 1) {
      singles_[ids[0]].push_back(v);
    } else {
      std::vector<uint64_t> seen;
      for (size_t i = 0; i < ids.size(); ++i) {
        for (size_t j = i + 1; j < ids.size(); ++j) {
          const uint64_t k = pairKey(ids[i], ids[j]);
          if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
          seen.push_back(k);
          pairs_[k].push_back(v);
        }
      }
    }
    variants_.push_back({entry, alias, joined, std::move(words)});
  }

  void addNames(uint32_t entry, std::string_view name, bool alias) {
    std::vector<std::string> words;
    nameWords(name, words);
    if (words.empty()) return;
    addVariant(entry, alias, false, words);
    const std::vector<std::string> ordered = orderedWords(name);
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
      std::vector<std::string> joined(ordered.begin(), ordered.begin() + static_cast<long>(i));
      joined.push_back(ordered[i] + ordered[i + 1]);
      joined.insert(joined.end(), ordered.begin() + static_cast<long>(i) + 2, ordered.end());
      if (joined[i].size() >= kFuzzyMinLength) {
        addVariant(entry, alias, true, std::move(joined));
      }
    }
  }

  std::vector<Keys> keys_;
  std::vector<bool> doubtfulRfc_, doubtfulCurp_;
  std::vector<Variant> variants_;
  std::vector<std::string> words_;
  StringMap<uint32_t> vocab_;
  StringMap<std::vector<uint32_t>> deletes_;
  StringMap<std::vector<uint32_t>> cache_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> pairs_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> singles_;
  StringMap<std::vector<uint32_t>> byRfc10_, byRfc12_, byCurp_;
};

std::string joinList(const std::vector<std::string_view>& items) {
  std::string out;
  for (auto s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// The level the evidence supports, with what agreed and what differed; nothing when the
// pair is no match at all.
std::optional<Match> judge(const Customer& c, const std::string& cRfc, const std::string& cCurp,
                           const Index& index, uint32_t e, const Evidence& name, size_t ci) {
  const Keys& k = index.keys(e);
  RfcAgree rfc = compareRfc(cRfc, k.rfc);
  if (rfc.agree == Agree::Differ && index.doubtfulRfc(e)) rfc.agree = Agree::Absent;
  Agree curp = cCurp.empty() || k.curp.empty() ? Agree::Absent
               : cCurp == k.curp               ? Agree::Same
                                               : Agree::Differ;
  if (curp == Agree::Differ && index.doubtfulCurp(e)) curp = Agree::Absent;
  const int32_t cBirth = parseDate(c.birth);
  const Agree birth = cBirth == 0 || k.birth == 0 ? Agree::Absent
                      : cBirth == k.birth         ? Agree::Same
                                                  : Agree::Differ;

  std::vector<std::string_view> same, differ;
  if (rfc.agree == Agree::Same) same.push_back(rfc.shortForm ? "RFC (10 caracteres)" : "RFC");
  if (curp == Agree::Same) same.push_back("CURP");
  if (name.fit == NameFit::Strict) same.push_back(name.alias ? "Alias" : "Nombre");
  if (name.fit == NameFit::Loose) same.push_back(name.alias ? "Alias parecido" : "Nombre parecido");
  if (birth == Agree::Same) same.push_back("Fecha de nacimiento");
  if (rfc.agree == Agree::Differ) differ.push_back("RFC");
  if (curp == Agree::Differ) differ.push_back("CURP");
  if (birth == Agree::Differ) differ.push_back("Fecha de nacimiento");

  const bool contradicted = !differ.empty();
  const bool idAgrees = rfc.agree == Agree::Same || curp == Agree::Same;
  Level level;
  if (name.fit != NameFit::None) {
    if (contradicted) {
      level = Level::Homonimo;
    } else if (idAgrees || (name.fit == NameFit::Strict && birth == Agree::Same)) {
      level = Level::Exacta;
    } else {
      level = Level::Probable;
    }
  } else {
    // Met through a key alone. Ten RFC characters are only initials and a birth date, which
    // strangers share; the full RFC or the CURP name one person.
    const bool fullKey = (rfc.agree == Agree::Same && !rfc.shortForm) || curp == Agree::Same;
    if (fullKey) {
      level = contradicted ? Level::Probable : Level::Exacta;
    } else if (idAgrees && !contradicted) {
      level = Level::Probable;
    } else {
      return std::nullopt;
    }
  }
  std::string fields = joinList(same);
  if (contradicted) fields += (fields.empty() ? "" : "; ") + ("difiere: " + joinList(differ));
  return Match{level, ci, e, std::move(fields)};
}

}  // namespace

std::vector<Match> matchCustomers(const std::vector<Customer>& customers,
                                  const std::vector<ExtractEntry>& entries) {
  Index index(entries);
  const auto& variants = index.variants();
  std::vector<uint32_t> variantStamp(variants.size(), 0);
  std::vector<uint32_t> entrySlot(entries.size(), UINT32_MAX);
  std::vector<std::pair<uint32_t, Evidence>> met;  // this customer's entries
  std::vector<std::string> words;
  std::vector<const std::vector<uint32_t>*> lists;
  std::vector<Match> out;

  for (size_t ci = 0; ci < customers.size(); ++ci) {
    const Customer& c = customers[ci];
    const auto stamp = static_cast<uint32_t>(ci + 1);
    met.clear();
    auto meet = [&](uint32_t e, Evidence ev) {
      if (entrySlot[e] == UINT32_MAX) {
        entrySlot[e] = static_cast<uint32_t>(met.size());
        met.emplace_back(e, ev);
      } else if (better(ev, met[entrySlot[e]].second)) {
        met[entrySlot[e]].second = ev;
      }
    };
    auto tryVariant = [&](uint32_t v) {
      if (variantStamp[v] == stamp) return;
      variantStamp[v] = stamp;
      const Variant& var = variants[v];
      const size_t a = words.size(), b = var.words.size();
      if (a > b + 1 || b > a + 1) return;
      NameFit fit = fitNames(words, var.words);
      if (fit == NameFit::None) return;
      if (var.joined) fit = NameFit::Loose;
      meet(var.entry, {fit, var.alias});
    };

    nameWords(c.name, words);
    lists.clear();
    for (const auto& w : words) lists.push_back(&index.wordMatches(w));
    if (lists.size() == 1) {
      for (uint32_t a : *lists[0]) index.forSingle(a, tryVariant);
    }
    for (size_t i = 0; i < lists.size(); ++i) {
      for (size_t j = i + 1; j < lists.size(); ++j) {
        for (uint32_t a : *lists[i]) {
          for (uint32_t b : *lists[j]) index.forPair(a, b, tryVariant);
        }
      }
    }
    const std::string rfc = rfcForm(c.rfc), curp = curpForm(c.curp);
    index.forKeys(rfc, curp, [&](uint32_t e) { meet(e, {}); });

    for (const auto& [e, ev] : met) {
      entrySlot[e] = UINT32_MAX;
      if (auto m = judge(c, rfc, curp, index, e, ev, ci)) out.push_back(std::move(*m));
    }
  }
  std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) {
    if (a.level != b.level) return a.level < b.level;
    if (a.entry != b.entry) return a.entry < b.entry;
    return a.customer < b.customer;
  });
  return out;
}

std::string_view levelText(Level level) {
  switch (level) {
    case Level::Exacta:
      return "Coincidencia exacta";
    case Level::Probable:
      return "Coincidencia probable";
    case Level::Homonimo:
      return "Homónimo";
  }
  return "";
}

}  // namespace orvelo::screening
