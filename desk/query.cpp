// What the page reads: the letters with their persons and matches, the search, the runs.
#include <map>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "desk/internal.hpp"
#include "parser/parser.hpp"

namespace orvelo::desk {

namespace {

// readLetter() reads these 18 columns by position, 0 to 17; adding or moving one means changing
// the offsets there.
constexpr std::string_view kLetterColumns =
    "l.id, l.account, l.number, l.date, l.kind, l.action, l.agreement, l.notice_id, "
    "coalesce(n.title, ''), l.notice_date, l.document, l.arrived, l.folder, l.path, l.attended, "
    "l.attended_by, l.attended_at, l.note";

// `c` is where the letter's columns begin in the row: 0 when they come first, 7 in search(), which
// puts seven person columns before them. The task is not stored but worked out from action and
// kind, and the PDF's path is the folder joined with the stored relative part.
LetterView readLetter(const Stmt& s, int c = 0) {
  LetterView l;
  l.id = s.integer(c);
  l.account = s.text(c + 1);
  l.number = s.text(c + 2);
  l.date = s.text(c + 3);
  l.kind = s.text(c + 4);
  l.action = s.text(c + 5);
  l.task = std::string(letterTask(l.action, l.kind));
  l.agreement = s.text(c + 6);
  l.noticeId = s.text(c + 7);
  l.noticeTitle = s.text(c + 8);
  l.noticeDate = s.text(c + 9);
  l.document = s.text(c + 10);
  l.arrived = s.text(c + 11);
  l.folder = base::pathFromText(s.text(c + 12));
  l.pdf = l.folder / base::pathFromText(s.text(c + 13));
  l.attended = s.integer(c + 14) != 0;
  l.attendedBy = s.text(c + 15);
  l.attendedAt = s.text(c + 16);
  l.note = s.text(c + 17);
  return l;
}

// Goes right after SELECT, or after further columns and a comma; the caller adds its WHERE or JOIN
// with the aliases l and n. The LEFT JOIN keeps letters whose notice is not found, with an empty
// title.
std::string letterFrom() {
  return std::string(kLetterColumns) +
         " FROM letters l LEFT JOIN notices n ON n.account = l.account AND n.notice_id = "
         "l.notice_id";
}

// The words of a query as the search index holds them: folded, each a prefix.
std::string ftsQuery(std::string_view query) {
  const std::string folded = parser::fold(query);
  std::string out, word;
  size_t longest = 0;
  auto flush = [&] {
    if (word.empty()) return;
    longest = std::max(longest, base::runeCount(word));
    out += (out.empty() ? "\"" : " \"") + word + "\"*";
    word.clear();
  };
  for (unsigned char c : folded) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and stay in the word. Everything
    // else, quotes and search operators included, only separates words, so the folded text
    // «PEREZ-LO 2» becomes "PEREZ"* "LO"* "2"*.
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
      word += static_cast<char>(c);
    } else {
      flush();
    }
  }
  flush();
  // One word of two characters is enough to keep them all: «A LO» searches both, while «A 5» gives
  // an empty query, which search() refuses.
  return longest >= 2 ? out : std::string();
}

}  // namespace

// An empty date leaves that end of the range open. letters() uses the filter's values as they
// come, so this check belongs before it. Pages count from 0.
base::Error checkFilter(const LetterFilter& f) {
  for (const std::string* day : {&f.from, &f.to}) {
    if (!day->empty() && !isDay(*day))
      return base::Error::wrapping("La fecha «" + base::toValidUTF8(day->substr(0, 20)) +
                                       "» no es una fecha válida (AAAA-MM-DD).",
                                   errRefused);
  }
  if (!f.from.empty() && !f.to.empty() && f.from > f.to)
    return base::Error::wrapping("La fecha inicial es posterior a la final.", errRefused);
  if (f.page < 0 || f.page > 100000)
    return base::Error::wrapping("La página pedida no existe.", errRefused);
  if (f.pageSize < 1 || f.pageSize > 100)
    return base::Error::wrapping("El tamaño de página debe estar entre 1 y 100.", errRefused);
  if (base::runeCount(f.account) > 200)
    return base::Error::wrapping("El nombre de la cuenta es demasiado largo.", errRefused);
  return {};
}

// Reads the total, the page of letters, their persons and their matches under one hold of the
// lock, so that no other caller's change falls between the four statements. A database that cannot
// be used gives an empty page, with no error.
LetterPage Desk::letters(const LetterFilter& f) {
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  LetterPage page;
  if (d.broken) return page;
  // The constant condition lets each filter add its own AND. The parameters are numbered, so each
  // keeps its meaning whichever filters are present.
  std::string where = " WHERE 1";
  if (f.state != Pending::all) where += " AND l.attended = ?1";
  if (!f.account.empty()) where += " AND l.account = ?2";
  if (!f.from.empty()) where += " AND l.arrived >= ?3";
  if (!f.to.empty()) where += " AND l.arrived < ?4";
  // Only matches seen in the account's latest screening count; older ones remain in the table but
  // do not select the letter.
  if (f.withMatches) {
    where +=
        " AND EXISTS (SELECT 1 FROM matches m WHERE m.letter = l.id AND m.last_seen = "
        "(SELECT value FROM meta WHERE key = 'screen:' || l.account))";
  }
  auto bindAll = [&](Stmt& s) {
    s.bind(1, static_cast<int64_t>(f.state == Pending::attended));
    s.bind(2, f.account);
    s.bind(3, f.from);
    s.bind(4, f.to + "~");  // every time of the last day sorts below it
  };
  {
    Stmt count(d.db, "SELECT count(*) FROM letters l" + where);
    bindAll(count);
    if (count.step()) page.total = count.integer(0);
  }
  // The id settles equal arrival times; without it, letters with the same stamp could change order
  // between pages and be repeated or skipped.
  Stmt list(d.db, "SELECT " + letterFrom() + where +
                      " ORDER BY l.arrived DESC, l.id DESC LIMIT ?5 OFFSET ?6");
  bindAll(list);
  list.bind(5, f.pageSize).bind(6, f.page * f.pageSize);
  // From a letter's id to its place in page.letters, so that the rows of the next two statements
  // find their letter.
  std::map<int64_t, size_t> at;
  while (list.step()) {
    at[list.integer(0)] = page.letters.size();
    page.letters.push_back(readLetter(list));
  }
  // A page past the end still carries the total. Below this point the list of ids has at least one
  // entry.
  if (page.letters.empty()) return page;
  // The ids are integers read from the database, so they go into the SQL text without quoting.
  std::string ids;
  for (const auto& [id, _] : at) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  Stmt persons(d.db,
               "SELECT id, letter, name, alias, rfc, curp, birth, review FROM persons WHERE "
               "letter IN (" +
                   ids + ") ORDER BY letter, pos");
  while (persons.step()) {
    PersonView p{persons.integer(0), persons.text(2), persons.text(3), persons.text(4),
                 persons.text(5),    persons.text(6), persons.text(7), {}};
    page.letters[at[persons.integer(1)]].persons.push_back(std::move(p));
  }
  Stmt matches(d.db,
               "SELECT m.id, m.letter, m.person_name, m.person_rfc, m.level, m.customer_key, "
               "m.customer_name, m.customer_rfc, m.customer_curp, m.customer_birth, m.fields, "
               "m.task, m.first_seen = m.last_seen, dk.kind, dk.note, dk.who, dk.at "
               "FROM matches m LEFT JOIN decisions dk ON dk.rowid = (SELECT rowid FROM "
               "decisions WHERE pair = m.pair AND kind IN ('confirm', 'dismiss') ORDER BY at "
               "DESC, rowid DESC LIMIT 1) WHERE m.letter IN (" +
                   ids +
                   ") AND m.last_seen = (SELECT value FROM meta WHERE key = 'screen:' || "
                   "m.account) ORDER BY m.letter, m.id");
  // The decision joined to a match is the latest confirm or dismiss for its pair, whichever letter
  // it was made on; a pair already decided therefore shows its decision on a later letter too.
  while (matches.step()) {
    LetterView& l = page.letters[at[matches.integer(1)]];
    MatchView m;
    m.id = matches.integer(0);
    m.level = matches.text(4);
    m.customerKey = matches.text(5);
    m.customerName = matches.text(6);
    m.customerRfc = matches.text(7);
    m.customerCurp = matches.text(8);
    m.customerBirth = matches.text(9);
    m.fields = matches.text(10);
    m.task = matches.text(11);
    const std::string kind = matches.text(13);
    m.decision = kind == "confirm" ? "confirmada" : kind == "dismiss" ? "descartada" : "";
    m.note = matches.text(14);
    m.who = matches.text(15);
    m.at = matches.text(16);
    // New means first seen in the latest screening and not yet decided.
    m.isNew = matches.integer(12) != 0 && m.decision.empty();
    // Without persons there is nothing to hang the match on, and front() below needs at least one.
    if (l.persons.empty()) continue;
    // Under the person the screening named: same name folded and, when both have one, RFC.
    const std::string name = parser::fold(matches.text(2)), rfc = matches.text(3);
    PersonView* owner = nullptr;
    for (auto& p : l.persons) {
      if (parser::fold(p.name) != name) continue;
      // The first person with the name is held as fallback, and an equal RFC replaces it and ends
      // the search. Of two persons with the same name, a match with the second's RFC goes to the
      // second, and one with an RFC neither has goes to the first. If no name agrees, the letter's
      // first person gets it.
      if (!owner) owner = &p;
      if (p.rfc == rfc) {
        owner = &p;
        break;
      }
    }
    (owner ? *owner : l.persons.front()).matches.push_back(std::move(m));
  }
  return page;
}

// The query is checked and turned into search words before the lock is taken, so a refused one
// never waits for the database.
base::Result<std::vector<SearchHit>> Desk::search(std::string_view query, int64_t limit) {
  if (!base::validUTF8(query) || base::runeCount(query) > 100)
    return {{}, base::Error::wrapping("La búsqueda admite hasta 100 caracteres.", errRefused)};
  const std::string match = ftsQuery(query);
  if (match.empty())
    return {{},
            base::Error::wrapping("Escribe al menos dos letras o cifras para buscar.", errRefused)};
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  if (d.broken) return {{}, d.broken};
  // The newest persons first: the index walks its rows backwards and stops at the limit.
  Stmt s(d.db,
         "SELECT p.id, p.name, p.alias, p.rfc, p.curp, p.birth, p.review, " + letterFrom() +
             " JOIN (SELECT rowid AS pid FROM person_words WHERE person_words MATCH ?1 ORDER BY "
             "rowid DESC LIMIT ?2) w JOIN persons p ON p.id = w.pid AND l.id = p.letter "
             "ORDER BY p.id DESC");
  // The limit applies to the word index, before the joins to persons and letters.
  s.with(match, limit);
  std::vector<SearchHit> hits;
  while (s.step()) {
    SearchHit h;
    h.person = {s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), {}};
    h.letter = readLetter(s, 7);
    hits.push_back(std::move(h));
  }
  // step() ends the loop on failure as it does after the last row; without this test a broken
  // search would pass for a short result.
  if (s.error()) return {{}, s.error()};
  return {std::move(hits), {}};
}

base::Result<LetterView> Desk::letter(int64_t letterId) {
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  if (d.broken) return {{}, d.broken};
  Stmt s(d.db, "SELECT " + letterFrom() + " WHERE l.id = ?");
  s.with(letterId);
  if (!s.step()) {
    // No row can mean a failed statement or an unknown id; only the second is a refusal.
    if (s.error()) return {{}, s.error()};
    return {{}, base::Error::wrapping("No existe el oficio indicado.", errRefused)};
  }
  return {readLetter(s), {}};
}

// Newest runs first. The counts take what each run was first to record, so a notice seen again
// later counts only for its first run.
std::vector<RunView> Desk::history(int64_t limit) {
  Impl& d = *impl_;
  base::MutexLock lock(d.mu);
  std::vector<RunView> out;
  if (d.broken) return out;
  Stmt s(d.db,
         "SELECT r.id, r.started, r.ended, r.mode, r.scheduled, r.from_disk, r.result, "
         "r.problems, (SELECT count(*) FROM notices WHERE first_run = r.id), (SELECT count(*) "
         "FROM letters WHERE first_run = r.id), (SELECT count(*) FROM matches WHERE first_run = "
         "r.id), (SELECT group_concat(account, char(10)) FROM run_accounts WHERE run = r.id) "
         "FROM runs r ORDER BY r.started DESC, r.id DESC LIMIT ?");
  s.with(limit);
  while (s.step()) {
    RunView r;
    r.id = s.integer(0);
    r.started = s.text(1);
    r.ended = s.text(2);
    r.mode = s.text(3);
    r.scheduled = s.integer(4) != 0;
    r.fromDisk = s.integer(5) != 0;
    r.result = s.text(6);
    r.problems = s.text(7);
    r.notices = s.integer(8);
    r.letters = s.integer(9);
    r.matches = s.integer(10);
    const std::string accounts = s.text(11);
    // The accounts come joined by newlines: «A\nB» gives A, then B, where no newline is found and
    // the rest becomes empty, which ends the loop.
    for (std::string_view rest = accounts; !rest.empty();) {
      size_t nl = rest.find('\n');
      r.accounts.emplace_back(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace orvelo::desk
