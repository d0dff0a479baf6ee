// Customers against extract entries through an inverted index of the extract's names and
// keys, never all pairs: a customer only meets the entries that share two or three of its
// name words (or spellings of them one letter apart), or its RFC or CURP.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "screening/internal.hpp"
#include "screening/screening.hpp"

namespace orvelo::screening {

namespace {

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

// Word ids of a combination, in order, as one key. Ids past 21 bits share keys, which only
// adds candidates that the name check then turns away.
uint64_t comboKey(std::array<uint32_t, 3> ids, size_t n) {
  if (n >= 2 && ids[0] > ids[1]) std::swap(ids[0], ids[1]);
  if (n == 3 && ids[1] > ids[2]) std::swap(ids[1], ids[2]);
  if (n >= 2 && ids[0] > ids[1]) std::swap(ids[0], ids[1]);
  uint64_t k = n;
  for (size_t i = 0; i < n; ++i) k = (k << 21) ^ (ids[i] & 0x1FFFFF) ^ (ids[i] >> 21);
  return k;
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

// Keys to lists of variants, frozen once built into one open-addressed table and one array,
// so that the lookups made for every customer stay a probe or two in cached memory.
class Postings {
 public:
  void add(uint64_t key, uint32_t v) { building_.emplace_back(stored(key), v); }

  void freeze() {
    // Sorted by key, keeping each key's values in the order they came.
    std::stable_sort(building_.begin(), building_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t keys = 0;
    for (size_t i = 0; i < building_.size(); ++i) {
      keys += i == 0 || building_[i].first != building_[i - 1].first;
    }
    size_t cap = 16;
    while (cap < keys * 2) cap <<= 1;
    slots_.assign(cap, Slot{kEmpty, 0, 0});
    values_.reserve(building_.size());
    for (size_t i = 0; i < building_.size();) {
      const uint64_t key = building_[i].first;
      const auto offset = static_cast<uint32_t>(values_.size());
      for (; i < building_.size() && building_[i].first == key; ++i) {
        values_.push_back(building_[i].second);
      }
      size_t slot = mix(key) & (cap - 1);
      while (slots_[slot].key != kEmpty) slot = (slot + 1) & (cap - 1);
      slots_[slot] = {key, offset, static_cast<uint32_t>(values_.size() - offset)};
    }
    building_ = {};
  }

  template <class F>
  void forEach(uint64_t key, F&& f) const {
    if (values_.empty()) return;
    const uint64_t k = stored(key);
    for (size_t i = mix(k) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.key == kEmpty) return;
      if (s.key == k) {
        for (uint32_t j = 0; j < s.count; ++j) f(values_[s.offset + j]);
        return;
      }
    }
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static uint64_t stored(uint64_t key) { return key == kEmpty ? kEmpty - 1 : key; }
  static uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }
  struct Slot {
    uint64_t key;
    uint32_t offset, count;
  };
  std::vector<std::pair<uint64_t, uint32_t>> building_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> values_;
};

uint64_t formKey(std::string_view form) { return std::hash<std::string_view>{}(form); }

struct Keys {
  std::string rfc, curp;
  int32_t birth = 0;
};

class Index {
 public:
  explicit Index(const std::vector<ExtractEntry>& entries) {
    keys_.resize(entries.size());
    firstVariant_.reserve(entries.size() + 1);
    for (uint32_t e = 0; e < entries.size(); ++e) {
      firstVariant_.push_back(static_cast<uint32_t>(variants_.size()));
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
      kinds_.push_back(letterKind(x));
    }
    firstVariant_.push_back(static_cast<uint32_t>(variants_.size()));
    // Every word long enough to be misspelt, under itself and each spelling with one letter
    // less: two words one edit apart share one of these forms.
    std::string form;
    for (uint32_t id = 0; id < words_.size(); ++id) {
      const std::string& w = words_[id];
      if (w.size() + 1 < kFuzzyMinLength) continue;
      deletes_.add(formKey(w), id);
      for (size_t i = 0; i < w.size(); ++i) deletes_.add(formKey(form.assign(w).erase(i, 1)), id);
      // OCR's RN for M is two letters for one: found under the spelling with M.
      for (size_t p = w.find("RN"); p != std::string::npos; p = w.find("RN", p + 1)) {
        deletes_.add(formKey(form.assign(w).replace(p, 2, "M")), id);
      }
    }
    for (Postings* p : {&singles_, &pairs_, &widePairs_, &triples_, &deletes_}) p->freeze();
  }

  const std::vector<Variant>& variants() const { return variants_; }
  size_t entries() const { return keys_.size(); }
  // The variants of entry e are [firstVariant(e), firstVariant(e + 1)).
  uint32_t firstVariant(size_t e) const { return firstVariant_[e]; }
  const Keys& keys(size_t e) const { return keys_[e]; }
  LetterKind kind(size_t e) const { return kinds_[e]; }
  bool doubtfulRfc(size_t e) const { return doubtfulRfc_[e]; }
  bool doubtfulCurp(size_t e) const { return doubtfulCurp_[e]; }

  // The extract words `w` stands for: itself and those one spelling apart.
  void wordMatches(const std::string& w, std::vector<uint32_t>& ids) const {
    ids.clear();
    if (auto it = vocab_.find(w); it != vocab_.end()) ids.push_back(it->second);
    if (w.size() + 1 < kFuzzyMinLength) return;
    auto consider = [&](std::string_view form) {
      deletes_.forEach(formKey(form), [&](uint32_t id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end() && oneEditApart(w, words_[id])) {
          ids.push_back(id);
        }
      });
    };
    consider(w);
    std::string d;
    for (size_t i = 0; i < w.size(); ++i) {
      d.assign(w).erase(i, 1);
      consider(d);
    }
  }

  // The variants a customer of n words can be: any match pairs min(n, m) words with a
  // variant of m words, so it shares a pair of words with a two-word variant, a triple with
  // a longer one, or, for a two-word customer, a pair with a longer one.
  template <class F>
  void forCombo(size_t customerWords, const std::array<uint32_t, 3>& ids, size_t n, F&& f) const {
    const uint64_t key = comboKey(ids, n);
    if (n == 1) singles_.forEach(key, f);
    if (n == 2) pairs_.forEach(key, f);
    if (n == 2 && customerWords == 2) widePairs_.forEach(key, f);
    if (n == 3) triples_.forEach(key, f);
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

  // A joined variant is keyed only by combinations holding its joined word: without it, it
  // is the letter's own spelling, keyed already.
  void addVariant(uint32_t entry, bool alias, const std::string* joined,
                  std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    const auto v = static_cast<uint32_t>(variants_.size());
    std::vector<uint32_t> ids;
    for (const auto& w : words) ids.push_back(wordId(w));
    const uint32_t must = joined != nullptr ? wordId(*joined) : UINT32_MAX;
    const size_t n = ids.size();
    std::vector<uint64_t> seen;
    auto add = [&](Postings& m, std::array<uint32_t, 3> combo, size_t k) {
      if (must != UINT32_MAX && std::find(combo.begin(), combo.begin() + static_cast<long>(k),
                                          must) == combo.begin() + static_cast<long>(k)) {
        return;
      }
      const uint64_t key = comboKey(combo, k);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
      seen.push_back(key);
      m.add(key, v);
    };
    if (n == 1) add(singles_, {ids[0]}, 1);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        add(n == 2 ? pairs_ : widePairs_, {ids[i], ids[j]}, 2);
        for (size_t k = j + 1; k < n; ++k) add(triples_, {ids[i], ids[j], ids[k]}, 3);
      }
    }
    variants_.push_back({entry, alias, joined != nullptr, std::move(words)});
  }

  void addNames(uint32_t entry, std::string_view name, bool alias) {
    std::vector<std::string> words;
    nameWords(name, words);
    if (words.empty()) return;
    addVariant(entry, alias, nullptr, words);
    std::vector<std::string> ordered;
    nameWordsInOrder(name, ordered);
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
      std::vector<std::string> joined(ordered.begin(), ordered.begin() + static_cast<long>(i));
      joined.push_back(ordered[i] + ordered[i + 1]);
      joined.insert(joined.end(), ordered.begin() + static_cast<long>(i) + 2, ordered.end());
      if (joined[i].size() >= kFuzzyMinLength) {
        const std::string word = joined[i];
        addVariant(entry, alias, &word, std::move(joined));
      }
    }
  }

  std::vector<Keys> keys_;
  std::vector<bool> doubtfulRfc_, doubtfulCurp_;
  std::vector<LetterKind> kinds_;
  std::vector<uint32_t> firstVariant_;
  std::vector<Variant> variants_;
  std::vector<std::string> words_;
  StringMap<uint32_t> vocab_;
  Postings deletes_;  // by formKey; a shared key only adds words that oneEditApart turns away
  Postings singles_, pairs_, widePairs_, triples_;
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

// Two valid dates (YYYYMMDD) that differ in one digit.
bool oneDigitApart(int32_t a, int32_t b) {
  int differing = 0;
  for (; a != 0 || b != 0; a /= 10, b /= 10) differing += a % 10 != b % 10;
  return differing == 1;
}

Agree agreement(bool absent, bool same) {
  if (absent) return Agree::Absent;
  return same ? Agree::Same : Agree::Differ;
}

}  // namespace

// The level follows from what agrees and what differs, never from the way the pair was
// found: an equal RFC or CURP, or the same name with the same birth date, is exact; a
// difference with no equal key is a homonym; a difference beside an equal key is left for
// the officer to look at.
Level levelOf(NameFit name, RfcAgree rfc, Agree curp, Agree birth, bool& isMatch) {
  const bool idSame = rfc.agree == Agree::Same || curp == Agree::Same;
  const bool fullId = (rfc.agree == Agree::Same && !rfc.shortForm) || curp == Agree::Same;
  const bool differs =
      rfc.agree == Agree::Differ || curp == Agree::Differ || birth == Agree::Differ;
  isMatch = true;
  if (name != NameFit::None) {
    if (differs) return idSame ? Level::Probable : Level::Homonimo;
    if (idSame || (name == NameFit::Strict && birth == Agree::Same)) return Level::Exacta;
    return Level::Probable;
  }
  // Met through a key alone. Ten RFC characters are only initials and a birth date, which
  // strangers share; the full RFC or the CURP name one person.
  if (fullId) return differs ? Level::Probable : Level::Exacta;
  isMatch = idSame && !differs;
  return Level::Probable;
}

LetterKind letterKind(const ExtractEntry& e) {
  const std::string detail = foldName(e.detalle), action = foldName(e.accion);
  LetterKind kind = LetterKind::Unknown;
  if (detail.starts_with("ACLARACION")) {
    kind = LetterKind::Clear;
  } else if (detail.starts_with("ELIMINACION") || detail.starts_with("REANUDAR")) {
    kind = LetterKind::Unblock;
  } else if (detail.starts_with("INCORPORACION") || detail.starts_with("MODIFICACION") ||
             detail.starts_with("SE REVOCA")) {
    kind = LetterKind::Block;
  } else if (detail.empty()) {
    // An extract saved over without its detail column: the list's verb is all there is.
    if (action == "AGREGAR") return LetterKind::Block;
    if (action == "QUITAR") return LetterKind::Unblock;
    return LetterKind::Unknown;
  }
  // A detail that says the opposite of the verb beside it: the row cannot be trusted.
  const bool adds = kind == LetterKind::Block;
  if ((action == "AGREGAR" && !adds && kind != LetterKind::Unknown) ||
      (action == "QUITAR" && adds) || (action != "AGREGAR" && action != "QUITAR")) {
    return LetterKind::Unknown;
  }
  return kind;
}

std::string taskText(Level level, LetterKind kind, std::string_view differ) {
  if (level == Level::Homonimo)
    return "Sin acción: homónimo (difiere: " + std::string(differ) + ")";
  const bool exact = level == Level::Exacta;
  switch (kind) {
    case LetterKind::Block:
      return exact ? "Bloquear de inmediato" : "Verificar y bloquear";
    case LetterKind::Unblock:
      return exact ? "Reanudar servicios" : "Verificar antes de reanudar";
    case LetterKind::Clear:
      return exact ? "No bloquear: la UIF aclaró que no es la persona bloqueada"
                   : "Verificar: no bloquear solo si es la persona que la UIF aclaró";
    case LetterKind::Unknown:
      break;
  }
  return "Revisar el oficio: no se reconoció qué ordena";
}

struct ExtractIndex::Impl {
  explicit Impl(const std::vector<ExtractEntry>& entries) : index(entries) {}
  Index index;
};

ExtractIndex::ExtractIndex(const std::vector<ExtractEntry>& entries)
    : impl_(std::make_unique<Impl>(entries)) {}
ExtractIndex::~ExtractIndex() = default;

// What one thread needs to match customers one after another: marks sized by the extract,
// and the spellings of the words met so far, forgotten past a bound so that a portfolio of
// millions of distinct words costs no more than a small one.
struct CustomerMatcher::State {
  explicit State(const Index& i)
      : index(i), variantStamp(i.variants().size(), 0), entrySlot(i.entries(), UINT32_MAX) {}
  static constexpr size_t kMaxCachedWords = 20'000;
  const Index& index;
  std::vector<uint32_t> variantStamp, entrySlot;
  uint32_t stamp = 0;
  std::vector<uint32_t> met;  // this customer's entries
  std::vector<std::string> words;
  std::vector<const std::vector<uint32_t>*> lists;
  StringMap<std::vector<uint32_t>> cache;

  const std::vector<uint32_t>& wordMatches(const std::string& w) {
    if (auto it = cache.find(w); it != cache.end()) return it->second;
    if (cache.size() >= kMaxCachedWords) {
      // The lists of this customer's earlier words point into the cache: keep them.
      StringMap<std::vector<uint32_t>> kept;
      for (const auto& x : words) {
        if (auto it = cache.find(x); it != cache.end()) kept.emplace(x, std::move(it->second));
      }
      cache = std::move(kept);
      lists.clear();
      for (const auto& x : words) {
        if (x == w) break;
        lists.push_back(&cache.find(x)->second);
      }
    }
    std::vector<uint32_t> ids;
    index.wordMatches(w, ids);
    return cache.emplace(w, std::move(ids)).first->second;
  }

  void newStamp() {
    if (++stamp == 0) {
      std::fill(variantStamp.begin(), variantStamp.end(), 0);
      stamp = 1;
    }
  }

  void meet(uint32_t e) {
    if (entrySlot[e] != UINT32_MAX) return;
    entrySlot[e] = static_cast<uint32_t>(met.size());
    met.push_back(e);
  }

  Evidence fit(const Variant& var) const {
    const size_t a = words.size(), b = var.words.size();
    if (a > b + 1 || b > a + 1) return {};
    NameFit f = fitNames(words, var.words);
    if (f != NameFit::None && var.joined) f = NameFit::Loose;
    return {f, var.alias};
  }

  // The best the entry's names say of this customer's name, over all of them.
  Evidence nameEvidence(uint32_t e) const {
    Evidence best;
    const auto& variants = index.variants();
    for (uint32_t v = index.firstVariant(e); v < index.firstVariant(e + 1); ++v) {
      const Evidence ev = fit(variants[v]);
      if (better(ev, best)) best = ev;
    }
    return best;
  }
};

CustomerMatcher::CustomerMatcher(const ExtractIndex& index)
    : state_(std::make_unique<State>(index.impl_->index)) {}
CustomerMatcher::~CustomerMatcher() = default;

void CustomerMatcher::match(const Customer& c, size_t ci, std::vector<Found>& out) {
  State& s = *state_;
  const Index& index = s.index;
  s.newStamp();
  s.met.clear();
  auto tryVariant = [&](uint32_t v) {
    if (s.variantStamp[v] == s.stamp) return;
    s.variantStamp[v] = s.stamp;
    const Variant& var = index.variants()[v];
    if (s.fit(var).fit != NameFit::None) s.meet(var.entry);
  };

  nameWords(c.name, s.words);
  s.lists.clear();
  for (const auto& w : s.words) {
    const auto& list = s.wordMatches(w);
    s.lists.push_back(&list);
  }
  const size_t n = s.lists.size();
  auto combos = [&](size_t k) {
    std::array<uint32_t, 3> ids{};
    // Every k positions, and every spelling each position's word stands for.
    auto choose = [&](auto& self, size_t depth, size_t from) -> void {
      if (depth == k) {
        index.forCombo(n, ids, k, tryVariant);
        return;
      }
      for (size_t p = from; p < n; ++p) {
        for (uint32_t id : *s.lists[p]) {
          ids[depth] = id;
          self(self, depth + 1, p + 1);
        }
      }
    };
    choose(choose, 0, 0);
  };
  if (n == 1) combos(1);
  if (n >= 2) combos(2);
  if (n >= 3) combos(3);
  const std::string rfc = rfcForm(c.rfc), curp = curpForm(c.curp);
  index.forKeys(rfc, curp, [&](uint32_t e) { s.meet(e); });
  if (s.met.empty()) return;

  const DateRead cRead = readDate(c.birth);
  for (const uint32_t e : s.met) {
    s.entrySlot[e] = UINT32_MAX;
    const Evidence name = s.nameEvidence(e);
    const Keys& k = index.keys(e);
    // A two-digit year names no century: where the rest agrees, the letter's date tells it.
    const int32_t cBirth =
        cRead.centuryGuessed && cRead.ymd % 1000000 == k.birth % 1000000 ? k.birth : cRead.ymd;
    RfcAgree rfcAgree = compareRfc(rfc, k.rfc);
    // A key the letter's OCR left doubtful confirms when it agrees but never contradicts.
    if (rfcAgree.agree == Agree::Differ && index.doubtfulRfc(e)) rfcAgree.agree = Agree::Absent;
    Agree curpAgree = agreement(curp.empty() || k.curp.empty(), curp == k.curp);
    if (curpAgree == Agree::Differ && index.doubtfulCurp(e)) curpAgree = Agree::Absent;
    Agree birth = agreement(cBirth == 0 || k.birth == 0, cBirth == k.birth);
    // The letter's birth date may have been read off a key its OCR left doubtful; one digit
    // apart is then what a misread looks like, and it neither confirms nor contradicts.
    const bool nearBirth = birth == Agree::Differ &&
                           (index.doubtfulRfc(e) || index.doubtfulCurp(e)) &&
                           oneDigitApart(cBirth, k.birth);
    if (nearBirth) birth = Agree::Absent;

    bool isMatch = false;
    const Level level = levelOf(name.fit, rfcAgree, curpAgree, birth, isMatch);
    if (!isMatch) continue;
    Found f{static_cast<uint32_t>(ci), e, 0, static_cast<uint8_t>(level)};
    f.evidence = static_cast<uint16_t>(
        static_cast<unsigned>(name.fit) | unsigned{name.alias} << 2 |
        static_cast<unsigned>(rfcAgree.agree) << 3 | unsigned{rfcAgree.shortForm} << 5 |
        static_cast<unsigned>(curpAgree) << 6 | static_cast<unsigned>(birth) << 8 |
        unsigned{nearBirth} << 10);
    out.push_back(f);
  }
}

Match describe(const Found& f, LetterKind kind) {
  const auto name = static_cast<NameFit>(f.evidence & 3);
  const bool alias = (f.evidence >> 2 & 1) != 0;
  const auto rfc = static_cast<Agree>(f.evidence >> 3 & 3);
  const bool shortForm = (f.evidence >> 5 & 1) != 0;
  const auto curp = static_cast<Agree>(f.evidence >> 6 & 3);
  const auto birth = static_cast<Agree>(f.evidence >> 8 & 3);
  const bool nearBirth = (f.evidence >> 10 & 1) != 0;
  std::vector<std::string_view> same, differ;
  if (rfc == Agree::Same) same.push_back(shortForm ? "RFC (10 caracteres)" : "RFC");
  if (curp == Agree::Same) same.push_back("CURP");
  if (name == NameFit::Strict) same.push_back(alias ? "Alias" : "Nombre");
  if (name == NameFit::Loose) same.push_back(alias ? "Alias parecido" : "Nombre parecido");
  if (birth == Agree::Same) same.push_back("Fecha de nacimiento");
  if (nearBirth) same.push_back("Fecha de nacimiento parecida");
  if (rfc == Agree::Differ) differ.push_back("RFC");
  if (curp == Agree::Differ) differ.push_back("CURP");
  if (birth == Agree::Differ) differ.push_back("Fecha de nacimiento");
  const auto level = static_cast<Level>(f.level);
  Match m{level, f.customer, f.entry, joinList(same), joinList(differ)};
  m.task = taskText(level, kind, m.differ);
  return m;
}

void sortFound(std::vector<Found>& found) {
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.level != b.level) return a.level < b.level;
    if (a.entry != b.entry) return a.entry < b.entry;
    return a.customer < b.customer;
  });
}

std::vector<Match> matchCustomers(const std::vector<Customer>& customers,
                                  const std::vector<ExtractEntry>& entries) {
  const ExtractIndex index(entries);
  CustomerMatcher matcher(index);
  std::vector<Found> found;
  for (size_t ci = 0; ci < customers.size(); ++ci) matcher.match(customers[ci], ci, found);
  sortFound(found);
  std::vector<Match> out;
  out.reserve(found.size());
  for (const Found& f : found) out.push_back(describe(f, letterKind(entries[f.entry])));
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
