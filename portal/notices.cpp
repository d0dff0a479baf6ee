/*
 * Walks the portal's notice list, merges what each page yields by ID, then opens the remaining
 * notices to collect their documents. The first list page decides the walk: with a usable pager
 * the range URLs are computed, otherwise the list's own links are crawled breadth first. Both
 * walks feed one collection and look no further past a page wholly older than the requested date.
 * Filtering and sorting come before any notice is opened, so rejected ones cost no fetch.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "portal/scrape.hpp"

namespace orvelo::portal {

namespace {

constexpr int64_t kMaxPages = 5000;
constexpr int kMaxMisses = 3;
constexpr size_t kMaxCrawled = 400;

// The notices of all list pages read so far, by ID, the first record of an ID staying.
struct Collected {
  std::map<std::string, Notice> byID;
  std::vector<std::string> order;
  std::string oldest;  // smallest non-empty date seen

  // Adds the page's notices; true when the page is all old (every notice dated before
  // `since`, and at least one notice).
  bool merge(const std::vector<Notice>& notices, const std::string& since) {
    bool allOld = !notices.empty();
    for (const Notice& n : notices) {
      // emplace leaves an existing record alone, so `order` receives an ID once, at its first
      // sighting.
      if (byID.emplace(n.ID, n).second) order.push_back(n.ID);
      if (!n.Date.empty() && (oldest.empty() || n.Date < oldest)) oldest = n.Date;
      // An undated notice may be recent, so one of them keeps the page from counting as old. ISO
      // dates compare correctly as plain strings.
      if (n.Date.empty() || n.Date >= since) allOld = false;
    }
    return allOld;
  }
};

// An ISO date as the user reads it.
std::string shown(const std::string& iso) {
  if (iso.size() != 10) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

}  // namespace

base::Result<std::vector<Notice>> Portal::FindNotices(const std::string& since,
                                                      const std::set<std::string>& known,
                                                      const base::Progress& progress) {
  auto report = [&](const std::string& s) {
    if (progress) progress(s);
  };
  Collected all;

  report("Revisando lista de avisos (página 1)…");
  const std::string firstURL = Base + "/notices?inf=0&sup=0";
  Page first = getAuth(firstURL);
  if (first.err) return {{}, first.err};
  ListPage firstList = parseList(first.body, first.url);
  if (firstList.notices.empty()) debug("lista-avisos.html", first.body);
  const bool firstAllOld = all.merge(firstList.notices, since);

  if (!firstAllOld) {
    auto [size, largest] = pagerInfo(firstList.links);
    if (size >= 1) {
      int64_t next = size + 1;
      // Failed and empty pages share this count and a page with newer notices resets it, so only
      // three in a row end the walk.
      int misses = 0;
      // The bound allows one range past the largest linked start: size 20 and largest 41 request
      // 21-40, 41-60 and 61-80.
      for (int64_t page = 2; next <= largest + size && page <= kMaxPages; ++page) {
        report(fmt::format("Revisando lista de avisos (página {}, ya en {})…", page,
                           shown(all.oldest)));
        Page p = getAuth(fmt::format("{}/notices?inf={}&sup={}", Base, next, next + size - 1));
        next += size;
        if (p.err) {
          // Rejected credentials would fail on the later pages too; other errors cost just this
          // page.
          if (errorIs(p.err, errBadLogin)) return {{}, p.err};
          if (++misses >= kMaxMisses) break;
          continue;
        }
        ListPage list = parseList(p.body, p.url);
        if (list.notices.empty()) {
          if (++misses >= kMaxMisses) break;
          continue;
        }
        if (all.merge(list.notices, since)) break;
        misses = 0;
      }
    } else {
      std::set<std::string> visited{firstURL};
      // A link already waiting is not queued again: it would only be skipped as visited.
      std::vector<std::string> queue;
      std::set<std::string> queued;
      auto enqueue = [&](const std::vector<std::string>& links) {
        for (const std::string& l : links) {
          if (!visited.count(l) && queued.insert(l).second) queue.push_back(l);
        }
      };
      enqueue(firstList.links);
      // The queue grows inside the loop, hence the index. The first URL already counts as visited,
      // so at most 399 links are fetched.
      for (size_t head = 0; head < queue.size() && visited.size() < kMaxCrawled; ++head) {
        const std::string link = queue[head];
        if (!visited.insert(link).second) continue;
        report(fmt::format("Revisando lista de avisos (página {})…", visited.size()));
        Page p = getAuth(link);
        if (p.err) {
          if (errorIs(p.err, errBadLogin)) return {{}, p.err};
          continue;
        }
        ListPage list = parseList(p.body, p.url);
        // The links of an old page are not followed, but those already queued still are.
        if (all.merge(list.notices, since)) continue;
        enqueue(list.links);
      }
    }
  }

  std::vector<Notice> kept;
  for (const std::string& id : all.order) {
    const Notice& n = all.byID[id];
    if ((n.Date.empty() || n.Date >= since) && !known.count(n.ID)) kept.push_back(n);
  }
  // Undated notices sort first, as an empty string precedes any date; equal dates keep list order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Notice& a, const Notice& b) { return a.Date < b.Date; });

  for (size_t k = 0; k < kept.size(); ++k) {
    report(fmt::format("Abriendo aviso {} de {}…", k + 1, kept.size()));
    Page p = getAuth(kept[k].URL);
    if (p.err) return {{}, p.err};
    NoticePage page = parseNotice(p.body, p.url);
    kept[k].Files = std::move(page.files);
    // The list's date wins; the notice's own page only fills a gap.
    if (kept[k].Date.empty()) kept[k].Date = page.date;
  }
  return {std::move(kept), {}};
}

}  // namespace orvelo::portal
