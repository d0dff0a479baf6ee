/*
 * Checks the functions that turn portal pages into notices, documents, dates and absolute links.
 * Fixed tables state the expected output for chosen inputs. The random tests compare two ways to
 * the same result: hand-written scanners against the RE2 patterns they stand for, and the short
 * way of resolving a link against the general one. A pattern and its scanner therefore have to
 * change together. The generators have fixed seeds, so a failure comes back on the next run.
 */
#include "portal/scrape.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <fstream>
#include <random>

#include "base/text.hpp"
#include "portal/html_entities.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::portal {
namespace {

// RE2 does not throw on a malformed pattern: it keeps the error and then matches nothing, which
// would look like a page without content. A new pattern is covered once it is added to this list.
TEST(Patterns, AllCompile) {
  const Patterns& p = patterns();
  for (const re2::RE2* re : {&p.formRe, &p.fieldRe, &p.attrRe, &p.anchorRe, &p.noticeIDRe,
                             &p.dateRe, &p.headingRe, &p.labelRe, &p.tagRe, &p.spaceRe,
                             &p.passwordRe, &p.casfimRe, &p.razonRe, &p.casfimTextRe, &p.pagerRe}) {
    EXPECT_TRUE(re->ok()) << re->pattern() << ": " << re->error();
  }
}

TEST(Attrs, QuotedUnquotedBareAndCase) {
  // Names are lowered and values have their entities decoded. The bare "disabled" leaves no entry
  // at all.
  Attrs a = attrs(R"( type="text" NAME='user' value=a&amp;b disabled)");
  EXPECT_EQ(a, (Attrs{{"type", "text"}, {"name", "user"}, {"value", "a&b"}}));
  // When an attribute is repeated, the last value wins.
  EXPECT_EQ(attrs(R"(value="x" value="y")").at("value"), "y");
  EXPECT_EQ(attr(a, "disabled"), "");
  // A flag counts as present when it is written with a value. Written bare it is absent from the
  // map, so code that looks for it there will not see it.
  EXPECT_EQ(attrs(R"(checked="checked")").count("checked"), 1u);
  EXPECT_EQ(attrs("checked").count("checked"), 0u);
}

TEST(Text, KeepsNoBreakSpacesAndCollapsesTheRest) {
  // The no-break spaces survive inside the text, and the tag after them turns into an ordinary
  // space of its own. At the ends they are trimmed like other white space, as the fourth case
  // shows.
  EXPECT_EQ(text("<p>Hola&nbsp;&nbsp;<b>mundo</b>\n</p>"), "Hola\u00a0\u00a0 mundo");
  // Tags are removed before entities are decoded. In the other order the escaped "<b>" would
  // become a tag and disappear from the text.
  EXPECT_EQ(text("&lt;b&gt;x&lt;/b&gt;"), "<b>x</b>");
  EXPECT_EQ(text("a&#10;b\r\n\tc"), "a b c");
  EXPECT_EQ(text("&nbsp; x &nbsp;"), "x");
  EXPECT_EQ(text("a < b"), "a < b");  // a "<" without ">" is no tag
  // A tag ends at the first ">", even inside quotes, so the rest of the attribute stays behind as
  // text.
  EXPECT_EQ(text("<a title=\"x>y\">z</a>"), "y\">z");
  EXPECT_EQ(text("\v<b>a</b> \v"), "a");  // a vertical tab is white space at the ends
}

// The hand-written loops in text() must do exactly what tagRe and spaceRe do.
TEST(Text, MatchesThePatternsOnRandomInput) {
  std::mt19937 rng(7);
  // Bytes are drawn one at a time, so the two halves of "ñ" sometimes meet and often stand alone,
  // next to a byte that cannot start a character.
  const std::string alphabet = "<> \t\n\r\f\vab&;\xc3\xb1\x80";
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    for (int i = rng() % 40; i > 0; --i) s += alphabet[rng() % alphabet.size()];
    std::string viaRegex = s;
    // The order is the one text() has to reproduce: tags to spaces, then entities, then runs of
    // white space, then the ends.
    re2::RE2::GlobalReplace(&viaRegex, patterns().tagRe, " ");
    viaRegex = htmlUnescape(viaRegex);
    re2::RE2::GlobalReplace(&viaRegex, patterns().spaceRe, " ");
    if (!base::validUTF8(s)) continue;  // the engine does not take bad bytes; Subject does
    EXPECT_EQ(text(s), std::string(base::trimSpace(viaRegex))) << s;
  }
}

// The element scanner must find what anchorRe, headingRe and labelRe find, groups included.
TEST(FindElements, MatchesThePatternsOnRandomInput) {
  std::mt19937 rng(11);
  // Whole and broken tags in both cases, with near misses such as "<ab", "<lab" and "</h9>", so
  // that elements nest, overlap or stay open when joined at random.
  const std::string pieces[] = {"<a",  "<A",       "</a>",  "</A>",   "<h1",       "<H5",
                                "<h6", "</h2>",    "</h9>", "<label", "</LABEL>",  "<lab",
                                ">",   "<",        " ",     "x",      "_",         "1",
                                "\n",  "\xc3\xb1", "<ab",   "</a",    "href=\"q\""};
  const std::pair<Element, const re2::RE2*> kinds[] = {{Element::Anchor, &patterns().anchorRe},
                                                       {Element::Heading, &patterns().headingRe},
                                                       {Element::Label, &patterns().labelRe}};
  size_t found = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string s;
    for (int i = rng() % 50; i > 0; --i) s += pieces[rng() % std::size(pieces)];
    // The window may be empty and may start or stop in the middle of a tag or a character. Scanner
    // and pattern must agree there too, since a match may not reach outside it.
    size_t from = s.empty() ? 0 : rng() % (s.size() + 1);
    size_t to = from + (s.size() - from == 0 ? 0 : rng() % (s.size() - from + 1));
    for (const auto& [kind, re] : kinds) {
      auto want = Subject(s).findAllIn(*re, from, to);
      auto got = findElements(kind, s, from, to);
      // Equal sizes are asserted, not just expected, because the loop below indexes both lists by
      // the count of one.
      ASSERT_EQ(got.size(), want.size()) << s << " [" << from << "," << to << ")";
      found += got.size();
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].count, want[i].count);
        for (size_t g = 0; g < got[i].count; ++g) {
          EXPECT_EQ(got[i].group(s, g), want[i].group(s, g)) << s << " group " << g;
        }
      }
    }
  }
  // Without this floor, two sides that both found nothing would pass.
  EXPECT_GT(found, 500u);  // the comparison saw real matches
}

// The scanners for attrRe, dateRe and noticeIDRe must agree with the engine, groups included.
void expectSameMatches(const std::vector<Match>& got, const std::vector<Match>& want,
                       const std::string& s) {
  // A failed ASSERT leaves this helper but not the test that called it, so the input is printed
  // with each message to tell the rounds apart.
  ASSERT_EQ(got.size(), want.size()) << s;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].count, want[i].count) << s;
    for (size_t g = 0; g < got[i].count; ++g) {
      // A group that took no part and one that matched an empty stretch can read the same as text,
      // so their presence is compared separately.
      EXPECT_EQ(got[i].has(g), want[i].has(g)) << s << " group " << g;
      EXPECT_EQ(got[i].group(s, g), want[i].group(s, g)) << s << " group " << g;
    }
  }
}

TEST(Scanners, MatchThePatternsOnRandomInput) {
  std::mt19937 rng(5);
  const std::string attrPieces[] = {"a",
                                    "B",
                                    "-",
                                    ":",
                                    "_",
                                    ".",
                                    "1",
                                    "=",
                                    " ",
                                    "\t",
                                    "\"",
                                    "'",
                                    ">",
                                    "x=\"y\"",
                                    "&amp;",
                                    "\xc5\xbf",
                                    "\xe2\x84\xaa",
                                    "\xc3\xb1"};
  // Joined pieces make digit runs longer than a day or a year, such as "2312024", where the place
  // at which a match starts matters.
  const std::string datePieces[] = {"1", "23", "/", "2024", "0", " ", "x", "9/9/9999"};
  // The multi-byte pieces are the dotless and dotted i, the long s and the Kelvin sign. Unicode
  // ties them to plain i, s and k, so a scanner that ignores case has to treat them just as the
  // engine does.
  const std::string idPieces[] = {
      "notice",   "NOTICE",   "Notice",   "?id=",         "?ID=", "?iD=", "7",
      "\xc4\xb1", "\xc4\xb0", "\xc5\xbf", "\xe2\x84\xaa", "?",    "x",    "notic\xc4\xb1"};
  // The bound is exclusive: 20 gives from 0 to 19 pieces.
  auto random = [&](const auto& pieces, int most) {
    std::string s;
    for (int i = rng() % most; i > 0; --i) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  size_t found = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string s = random(attrPieces, 20);
    auto got = findAttributes(s);
    found += got.size();
    expectSameMatches(got, Subject(s).findAll(patterns().attrRe), s);

    s = random(datePieces, 12);
    expectSameMatches(findDates(s), Subject(s).findAll(patterns().dateRe), s);

    s = random(idPieces, 8);
    Match want, mine;
    // A notice ID is taken from the first match alone, so a single search is compared here, and
    // the groups are read only once both sides report a hit.
    bool hasWant = Subject(s).find(patterns().noticeIDRe, want);
    ASSERT_EQ(findNoticeID(s, mine), hasWant) << s;
    if (hasWant) expectSameMatches({mine}, {want}, s);
  }
  EXPECT_GT(found, 1000u);
}

// The first date with a four-digit year is taken, and its parts are reordered without asking the
// calendar, so 31/02 passes. In "123/4/2024" the match starts at the second digit and gives day
// 23. No date gives an empty string.
TEST(IsoDate, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"Publicado el 5/3/2024 a las 10:00", "2024-03-05"},
      {"31/02/2024", "2024-02-31"},
      {"123/4/2024", "2024-04-23"},
      {"sin fecha", ""},
      {"1/1/99 y 02/11/2023", "2023-11-02"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(isoDate(in), want) << in;
}

// Old names such as "&not" work without ";" and the longest known name wins: "&notin;" is one
// sign, while "&notit;" is "&not" followed by "it;". Number 128 follows the HTML table for the
// Windows code page and gives the euro sign. Zero, surrogates and anything from 1114112 up, one
// past the last code point, become U+FFFD.
TEST(HtmlUnescape, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"&amp;&lt;&gt;&quot;&#39;", "&<>\"'"},
      {"&ampx", "&x"},
      {"&notit;", "\u00acit;"},
      {"&notin;", "\u2209"},
      {"&#65x&#X41;&#x41", "AxAA"},
      {"&#128;", "\u20ac"},
      {"&#0;&#xD800;&#1114112;&#99999999999;", "\ufffd\ufffd\ufffd\ufffd"},
      {"&#1;", "\x01"},
      {"&#;", "&#;"},
      {"&#x;", "\ufffd"},
      {"&nLt;&nGt;", "&nLt;&nGt;"},
      {"&NotEqualTilde;", "\u2242\u0338"},
      {"&unknown; & &", "&unknown; & &"},
      {"&uacute;&Ntilde;&aacute", "\u00fa\u00d1\u00e1"},
      {"&", "&"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(htmlUnescape(in), want) << in;
  // The size of the table is pinned, so a row lost or added shows even when no case above uses its
  // name.
  EXPECT_EQ(kEntityCount, 2229u);
}

TEST(Resolve, ReferenceExamplesOfTheStandard) {
  std::ifstream in(testing::dataPath("portal/rfc3986-5.4.tsv"));
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // Each row holds a reference, a tab and the address it must resolve to against this base.
    EXPECT_EQ(resolve("http://a/b/c/d;p?q", line.substr(0, tab)), line.substr(tab + 1))
        << "reference " << line.substr(0, tab);
    ++rows;
  }
  // A data file that could not be opened would give no rows and no failures; the count catches
  // that.
  EXPECT_EQ(rows, 42);
}

TEST(Resolve, PortalLinks) {
  const std::string page = "https://portal.example/siti/notices?inf=0&sup=0";
  // A relative link replaces the last segment and the query of the page, while a bare fragment
  // keeps both. Bytes outside ASCII are escaped in capitals, but escapes already in the link keep
  // their case. A backslash is escaped, not read as a slash.
  const std::pair<const char*, const char*> cases[] = {
      {"notice?id=7", "https://portal.example/siti/notice?id=7"},
      {"  /x  ", "https://portal.example/x"},
      {"http://otro.example/a?b=c#d", "http://otro.example/a?b=c#d"},
      {"getPldFtAvisoById?id=1&doc=2", "https://portal.example/siti/getPldFtAvisoById?id=1&doc=2"},
      {"A\xc3\xb1o.pdf", "https://portal.example/siti/A%C3%B1o.pdf"},
      {"a%c3%b1o", "https://portal.example/siti/a%c3%b1o"},
      {"a\\b", "https://portal.example/siti/a%5Cb"},
      {"javascript:void(0)", "javascript:void(0)"},
      {"#top", "https://portal.example/siti/notices?inf=0&sup=0#top"},
  };
  for (const auto& [link, want] : cases) EXPECT_EQ(resolve(page, link), want) << link;
  // Links that do not parse come back unchanged, untrimmed.
  for (const char* bad : {"%zz", " a%zz ", "http://a b/", "a:b/c"}) {
    EXPECT_EQ(resolve(page, bad), bad);
  }
  // With a page address that does not parse there is nothing to resolve against, and the link
  // comes back as it was.
  EXPECT_EQ(resolve("::bad", "x"), "x");
}

// A one-segment link takes a shortcut; "./" before it takes the general way to the same place.
TEST(Resolve, ShortcutAgreesWithTheGeneralWay) {
  std::mt19937 rng(9);
  const std::string pieces[] = {"a", "notice", "?",        "id=7", "&",  "=", "!",
                                "'", "(",      "@",        "[",    "~",  " ", "\"",
                                "<", "\\",     "\xc3\xb1", ".",    "..", "+", "*"};
  // The bases vary what a shortcut could get wrong: a query with slashes nearby, user and port,
  // dot segments, no path at all, a path ending in "..", and a fragment.
  const std::string bases[] = {"https://p.example/siti/notices?inf=0&sup=0",
                               "http://u@h:8080/a/./b/../c//d", "http://h", "http://h/a/..",
                               "https://h/x?q#f"};
  for (const std::string& page : bases) {
    LinkResolver r(page);
    for (int round = 0; round < 2000; ++round) {
      std::string link;
      for (int i = rng() % 5 + 1; i > 0; --i) link += pieces[rng() % std::size(pieces)];
      link = std::string(base::trimSpace(link));  // the general way trims only the whole
      // For some of these the prefix changes the meaning: "?id=7" keeps the last segment
      // "notices", while "./?id=7" drops it. An empty link is the page itself, and "./" is its
      // folder.
      if (link.empty() || link[0] == '?' || link == "." || link == "..") continue;
      std::string general = r("./" + link);
      if (general == "./" + link) continue;  // does not parse either way
      EXPECT_EQ(r(link), general) << page << " + " << link;
    }
  }
}

TEST(FormEncode, SortedPlusAndUpperHex) {
  // Keys come out in byte order, capitals first, and the values of one key keep the order given.
  EXPECT_EQ(formEncode({{"z", {"1"}}, {"a b", {"x y", "ñ&="}}, {"M", {"-._~*"}}}),
            "M=-._~%2A&a+b=x+y&a+b=%C3%B1%26%3D&z=1");
}

TEST(ParseList, NoticesHeadingsDatesAndLinks) {
  const std::string html = R"html(
    <a href="#notices">arriba</a> <a href="javascript:notices()">x</a>
    <h2>Avisos</h2>
    <h4>Primero</h4><p>Publicado 5/3/2024</p>
    <a href="notice?id=0012">Primero</a> <a href="notice?id=0012">ver</a>
    <p>Sin titulo 7/3/2024</p><a href='notice?id=13'><span>ver</span></a>
    <h3></h3><a href="notice?id=14">x</a>
    <a href="/salir">Salir</a>
    <a href="notices?inf=11&amp;sup=20">2</a> <a href="Notices?x">no</a>)html";
  ListPage list = parseList(html, "https://p.example/app/notices?inf=0&sup=0");
  // Five links mention a notice or its list in the right form, but ID 0012 appears twice and is
  // counted once. IDs are text, so its leading zeros stay.
  ASSERT_EQ(list.notices.size(), 3u);
  EXPECT_EQ(list.notices[0].ID, "0012");
  EXPECT_EQ(list.notices[0].Title, "Primero");
  EXPECT_EQ(list.notices[0].Date, "2024-03-05");
  EXPECT_EQ(list.notices[0].URL, "https://p.example/app/notice?id=0012");
  // The heading "Primero" belongs to the notice before and is not inherited; with no heading of
  // its own, this one gets the general title.
  EXPECT_EQ(list.notices[1].Title, "Aviso");
  EXPECT_EQ(list.notices[1].Date, "2024-03-07");
  // An empty heading still counts as a heading, so the title is empty and not the general one. The
  // date of the notice before is not inherited either.
  EXPECT_EQ(list.notices[2].Title, "");
  EXPECT_EQ(list.notices[2].Date, "");
  // The "#notices", the script link and the capitalised "Notices" are not taken for pages of the
  // list.
  EXPECT_EQ(list.links, std::vector<std::string>{"https://p.example/app/notices?inf=11&sup=20"});
}

TEST(ParseNotice, DocumentsNamesAndDate) {
  const std::string html = R"(
    <h2>Aviso</h2><p>Fecha de publicaci&oacute;n: 3/7/2024</p>
    <label>Oficio uno</label> <a href="getPldFtAvisoById?id=1&amp;doc=1">Descargar</a>
    <a href="getPldFtAvisoById?id=1&amp;doc=1"><img></a>
    <a href="getPldFtAvisoById?id=1&amp;doc=2" title="Anexo">x</a>
    <a href="getPldFtAvisoById?id=1&amp;doc=3">Texto</a>
    <a href="getPldFtAvisoById?id=1&amp;doc=4"><img src="x.png"></a>
    <a href="otra">nada</a>)";
  NoticePage page = parseNotice(html, "http://h/notice?id=1");
  // The first document is linked twice and listed once. A name comes from the label before the
  // link, else from its title, else from its text, else from its place among the distinct
  // documents.
  ASSERT_EQ(page.files.size(), 4u);
  EXPECT_EQ(page.files[0].URL, "http://h/getPldFtAvisoById?id=1&doc=1");
  EXPECT_EQ(page.files[0].Name, "Oficio uno");
  EXPECT_EQ(page.files[1].Name, "Anexo");
  EXPECT_EQ(page.files[2].Name, "Texto");
  EXPECT_EQ(page.files[3].Name, "Documento 4");
  EXPECT_EQ(page.date, "2024-07-03");

  // The date must stand close after the words about publication. Sixty dots in between are too
  // many, and a date without those words is ignored.
  std::string far = "<p>Fecha de publicación: " + std::string(60, '.') + " 3/7/2024</p>";
  EXPECT_EQ(parseNotice(far, "http://h/").date, "");
  EXPECT_EQ(parseNotice("<p>3/7/2024</p>", "http://h/").date, "");
}

TEST(PagerInfo, Cases) {
  using Links = std::vector<std::string>;
  // The result is the page size and the highest first row: 20 - 11 + 1 = 10, and 21. Both forms of
  // "&" are understood.
  EXPECT_EQ(pagerInfo(Links{"notices?inf=11&sup=20", "notices?inf=21&amp;sup=30"}),
            std::make_pair(int64_t{10}, int64_t{21}));
  // A pair of zeros means the links are not enough to compute pages from. It takes two usable
  // ones, though they may be the same link twice, as the next case shows.
  EXPECT_EQ(pagerInfo(Links{"notices?inf=11&sup=20"}), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(pagerInfo(Links{"notices?inf=11&sup=20", "notices?inf=11&sup=20"}),
            std::make_pair(int64_t{10}, int64_t{11}));
  // A range of 200 rows is too wide to be taken for a page.
  EXPECT_EQ(pagerInfo(Links{"notices?inf=1&sup=200", "notices?inf=201&sup=400"}),
            std::make_pair(int64_t{0}, int64_t{0}));
  // The link to row 0 does not count, nor does the reversed range below, which leaves a single
  // usable link in each case.
  EXPECT_EQ(pagerInfo(Links{"notices?inf=0&sup=0", "notices?inf=11&sup=20"}),
            std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(pagerInfo(Links{"notices?inf=20&sup=11", "notices?inf=11&sup=20"}),
            std::make_pair(int64_t{0}, int64_t{0}));
}

TEST(Scraping, TagWithGreaterThanInsideQuotesIsCut) {
  Subject s(R"(<input value="a>b" name="x">)");
  Match m;
  ASSERT_TRUE(s.find(patterns().fieldRe, m));
  // The tag is cut at the ">" inside the value, so the name attribute after it is not part of the
  // field.
  EXPECT_EQ(m.group(s.text(), 2), R"( value="a)");
}

TEST(Scraping, InvalidUTF8MatchesAsCharacters) {
  const std::string html = "<a href=\"notice?id=5\">Raz\xf3n</a><h4>T\xff</h4>";
  Subject s(html);
  auto all = s.findAll(patterns().anchorRe);
  ASSERT_EQ(all.size(), 1u);
  // The groups give back the original bytes, with no replacement character in their place, so a
  // page in another encoding keeps its text.
  EXPECT_EQ(all[0].group(html, 2), "Raz\xf3n");
  EXPECT_EQ(text("<b>\xf3</b>"), "\xf3");
}

}  // namespace
}  // namespace orvelo::portal
