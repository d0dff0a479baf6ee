/*
 * Checks what a portal session leaves on disk when it downloads a file, which error it returns and
 * how often it asks. Each Download test sets up a local server, signs in where the case needs it,
 * then calls Download for one attempt or downloadRetry for the attempts with pauses, which the
 * fake clock records. The Completeness tests need no portal: they write byte strings to a file for
 * pdfComplete, then replay them in random pieces through StreamCheck, which must reach the same
 * verdict.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "portal/stream_check.hpp"
#include "tests/portal/endless_server.hpp"
#include "tests/portal/fixture.hpp"

namespace orvelo::portal {
namespace {

using namespace std::chrono_literals;
using testing::FakeDocument;
using testing::FakeFault;
using testing::FakeRequest;
using testing::FakeResponse;
namespace fs = std::filesystem;

// Makes d the first document of notice 1, the one docURL() asks for. Tests that change it while
// the portal runs reach it as notices[0].documents[0].
testing::FakePortalConfig withDocument(FakeDocument d) {
  testing::FakePortalConfig c = oneAccount();
  c.notices = {{"1", "Aviso", "1/1/2024", true, {std::move(d)}, {}}};
  return c;
}

class Download : public PortalTest {
 protected:
  // The portal has to start first, because session() reads its base address. A failed sign-in is
  // only recorded with EXPECT, since the fatal ASSERT form cannot be used in a function that
  // returns a value. This sign-in already counts as one in fake->logins().
  Portal signedIn(FakeDocument d) {
    start(withDocument(std::move(d)));
    Portal p = session();
    EXPECT_TRUE(p.Login().ok());
    return p;
  }
  std::string docURL() const { return fake->base() + "/getPldFtAvisoById?id=1&doc=1"; }
  // Neither folder exists when a test begins, so a download that succeeds has also created its
  // parent folders.
  fs::path dest() const { return dir.path() / "Cuenta" / "Aviso 1" / "Oficio.pdf"; }
  // Counts from the start of the portal or from the last clearRequests().
  size_t documentRequests() { return fake->requestsTo("/getPldFtAvisoById").size(); }
};

TEST_F(Download, WholePdfLandsAtItsDestination) {
  const std::string pdf = testing::samplePDF(300000);
  Portal p = signedIn({"Oficio", pdf});
  EXPECT_TRUE(downloadRetry(p, docURL(), dest()).ok());
  EXPECT_EQ(testing::slurp(dest()), pdf);
  // The finished file must stand under its final name alone, with no .part sibling left beside it.
  EXPECT_FALSE(fs::exists(dest().string() + ".part"));
  auto req = fake->requestsTo("/getPldFtAvisoById").at(0);
  EXPECT_EQ(req.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  EXPECT_EQ(req.header("Accept"), "");
  EXPECT_EQ(req.header("Accept-Language"), "");
  EXPECT_EQ(req.header("Accept-Encoding"), "");
  // A first attempt that succeeds goes through downloadRetry without a single pause.
  EXPECT_TRUE(waits().empty());
}

TEST_F(Download, PdfWithoutEndMarkerIsKeptAsIncompleteAfterThreeTries) {
  Portal p = signedIn({"Oficio", testing::pdfWithoutEOF()});
  base::Error err = downloadRetry(p, docURL(), dest());
  // Error and file come together here: the caller is told the file is incomplete, yet the bytes
  // received stay at the destination.
  EXPECT_TRUE(errorIs(err, errIncomplete));
  EXPECT_EQ(err.message(), "el archivo llegó incompleto");
  EXPECT_EQ(testing::slurp(dest()), testing::pdfWithoutEOF());
  EXPECT_EQ(documentRequests(), 3u);
  // Three requests have two pauses between them, so nothing is waited for after the last one.
  EXPECT_EQ(waits(), (std::vector<base::milliseconds>{2s, 5s}));
}

TEST_F(Download, WithoutAnnouncedLengthTheFileIsJudgedByItsContent) {
  FakeDocument d{"Oficio", testing::samplePDF()};
  // With no announced length there is no size to compare the body with, so the end marker in the
  // PDF has to decide.
  d.fault = FakeFault::NoLength;
  Portal p = signedIn(d);
  EXPECT_TRUE(downloadRetry(p, docURL(), dest()).ok());
  EXPECT_EQ(testing::slurp(dest()), testing::samplePDF());

  // Only the bytes change, so the length is still not announced. The second download writes over
  // the good copy from the first: an incomplete file does replace what was there.
  fake->update([](testing::FakePortalConfig& c) {
    c.notices[0].documents[0].bytes = testing::pdfWithoutEOF();
  });
  EXPECT_TRUE(errorIs(p.Download(docURL(), dest()), errIncomplete));
  EXPECT_EQ(testing::slurp(dest()), testing::pdfWithoutEOF());
}

TEST_F(Download, CutShortTransferKeepsTheOldFile) {
  FakeDocument d{"Oficio", testing::samplePDF(100000)};
  d.fault = FakeFault::CutShort;
  Portal p = signedIn(d);
  // An older copy at the destination shows whether a failed transfer touches it.
  testing::spit(dest(), "copia anterior");
  base::Error err = p.Download(docURL(), dest());
  EXPECT_FALSE(err.ok());
  // The two failures must stay distinct, because errIncomplete goes with a new file that was kept,
  // while a broken transfer brings no new file and leaves the old one.
  EXPECT_FALSE(errorIs(err, errIncomplete));
  EXPECT_EQ(testing::slurp(dest()), "copia anterior");
  EXPECT_FALSE(fs::exists(dest().string() + ".part"));

  // Retried: the cut happens every time; the old copy survives all three attempts.
  err = downloadRetry(p, docURL(), dest());
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(testing::slurp(dest()), "copia anterior");
  // The clock adds up pauses over the whole test, so this also shows that the single Download
  // above made none.
  EXPECT_EQ(waits(), (std::vector<base::milliseconds>{2s, 5s, 8s}));
}

TEST_F(Download, ServerErrorEveryTime) {
  FakeDocument d{"Oficio", testing::samplePDF()};
  d.fault = FakeFault::Status;
  d.faultStatus = 500;
  Portal p = signedIn(d);
  base::Error err = downloadRetry(p, docURL(), dest());
  // After the last attempt the caller gets the plain HTTP failure, not a message about retries.
  EXPECT_EQ(err.message(), "HTTP 500");
  EXPECT_EQ(waits(), (std::vector<base::milliseconds>{2s, 5s, 8s}));
  EXPECT_FALSE(fs::exists(dest()));
  EXPECT_FALSE(fs::exists(dest().string() + ".part"));
}

TEST_F(Download, HtmlInsteadOfAFile) {
  FakeDocument d{"Oficio", testing::samplePDF()};
  d.fault = FakeFault::HTMLPage;
  // The fault is spent on the first request, so Download meets the HTML page and the downloadRetry
  // below gets the PDF.
  d.faultTimes = 1;
  Portal p = signedIn(d);
  EXPECT_EQ(p.Download(docURL(), dest()).message(), "el portal no devolvió un archivo");
  EXPECT_FALSE(fs::exists(dest()));
  EXPECT_TRUE(downloadRetry(p, docURL(), dest()).ok());  // the portal recovered
}

TEST_F(Download, LoginPageSignsInOnceMore) {
  FakeDocument d{"Oficio", testing::samplePDF()};
  d.fault = FakeFault::LoginPage;  // answered as «Text/HTML; charset=UTF-8»
  d.faultTimes = 1;
  Portal p = signedIn(d);
  EXPECT_TRUE(p.Download(docURL(), dest()).ok());
  // One sign-in comes from signedIn() and one from Download on seeing the login page. The document
  // is asked for twice: the first answer is the login page, the second the file.
  EXPECT_EQ(fake->logins(), 2);
  EXPECT_EQ(documentRequests(), 2u);

  // The login page again after the new sign-in: no third request.
  fake->update([](testing::FakePortalConfig& c) { c.notices[0].documents[0].faultTimes = -1; });
  // Starts the count again, so the two requests below belong to the second download alone.
  fake->clearRequests();
  EXPECT_EQ(p.Download(docURL(), dest()).message(), "el portal no devolvió un archivo");
  EXPECT_EQ(documentRequests(), 2u);
}

TEST_F(Download, ExpiredSessionRedirectsToLoginAndSignsInAgain) {
  Portal p = signedIn({"Oficio", testing::samplePDF()});
  // The document has no fault here; the login page is reached because the portal no longer accepts
  // the session.
  fake->expireSessions();
  EXPECT_TRUE(p.Download(docURL(), dest()).ok());
  EXPECT_EQ(fake->logins(), 2);
}

TEST_F(Download, RejectedSignInEndsTheRetriesAtOnce) {
  FakeDocument d{"Oficio", testing::samplePDF()};
  d.fault = FakeFault::LoginPage;
  Portal p = signedIn(d);
  // Set only after signedIn(), whose own sign-in must still succeed.
  fake->update([](testing::FakePortalConfig& c) { c.rejectLogins = true; });
  base::Error err = downloadRetry(p, docURL(), dest());
  EXPECT_TRUE(errorIs(err, errBadLogin));
  // A refused sign-in is final: no pause and no second request for the document, unlike the HTTP
  // 500 case.
  EXPECT_TRUE(waits().empty());
  EXPECT_EQ(documentRequests(), 1u);
}

// A document that never ends stops at 512 MB, far past any letter or archive of letters,
// leaves nothing behind and is not fetched again; one announced larger is refused at once.
TEST_F(Download, DocumentsStopAt512MB) {
  testing::EndlessServer server;
  // This session talks to the endless server directly and never calls Login, so the fake portal is
  // not started.
  Portal p = NewPortal(server.url(""), "u", "p", "");
  const std::string tooLarge =
      "el documento pasa de 512 MB, más de lo que pesa cualquier oficio; se dejó de descargar";
  const uint64_t limit = uint64_t{512} << 20;
  testing::spit(dest(), "copia anterior");

  EXPECT_EQ(downloadRetry(p, server.url("/sin-fin/pdf"), dest()).message(), tooLarge);
  EXPECT_GE(server.sent(), limit);
  // The server counts what it hands to the connection, which can run past what the client reads,
  // hence 64 MB of slack. A second full attempt would bring the count to about 1024 MB and break
  // this bound.
  EXPECT_LT(server.sent(), limit + (uint64_t{64} << 20));
  EXPECT_TRUE(waits().empty()) << "a document too large is not tried again";

  const uint64_t before = server.sent();
  // One byte over the limit is enough to be refused.
  EXPECT_EQ(p.Download(server.url("/anuncia/" + std::to_string(limit + 1)), dest()).message(),
            tooLarge);
  // The server's body for this path is 210 bytes, so the refusal must rest on the announced length
  // and not on bytes received.
  EXPECT_LE(server.sent() - before, 1000u);

  // The same endless body served as text/html meets the 32 MB limit for pages, so the content type
  // picks the limit.
  EXPECT_EQ(p.Download(server.url("/sin-fin/html"), dest()).message(),
            "el portal envió una página de más de 32 MB en /sin-fin/html; se dejó de leer");

  EXPECT_EQ(testing::slurp(dest()), "copia anterior");
  EXPECT_FALSE(fs::exists(dest().string() + ".part"));
}

TEST_F(Download, TransportFailureIsReturnedAsItIs) {
  Portal p = NewPortal(testing::refusedBase(), "u", "p", "");
  base::Error err = p.Download(p.Base + "/getPldFtAvisoById?id=1", dest());
  EXPECT_FALSE(err.ok());
  // Login puts this prefix on its connection failures; Download must pass the error on without it.
  EXPECT_EQ(err.message().find("sin conexión"), std::string::npos) << err.message();
  // Not even the parent folder may appear when no answer arrived.
  EXPECT_FALSE(fs::exists(dest().parent_path()));
}

TEST_F(Download, MissingContentTypeCountsAsAFile) {
  start();
  // The hook answers each request itself, so the path /doc needs no configured document and no
  // sign-in.
  fake->setHook([](const FakeRequest&) -> std::optional<FakeResponse> {
    return FakeResponse{200, "", testing::samplePDF(), {}};
  });
  Portal p = session();
  EXPECT_TRUE(p.Download(p.Base + "/doc", dest()).ok());
}

TEST_F(Download, FolderInTheWayIsAFileSystemError) {
  Portal p = signedIn({"Oficio", testing::samplePDF()});
  // A plain file takes the name of the folder the download needs, so the parent folders cannot be
  // created. It must survive unchanged.
  testing::spit(dir.path() / "Cuenta", "no soy carpeta");
  base::Error err = p.Download(docURL(), dest());
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(testing::slurp(dir.path() / "Cuenta"), "no soy carpeta");
}

class Completeness : public ::testing::Test {
 protected:
  // Writes each case over the same file, whose name has no extension, so the verdict can come only
  // from the bytes.
  bool complete(const std::string& bytes) {
    fs::path f = dir.path() / "f";
    testing::spit(f, bytes);
    return pdfComplete(f);
  }
  testing::TempDir dir;
};

TEST_F(Completeness, Kinds) {
  auto data = [](const char* name) {
    return testing::slurp(testing::dataPath(std::string("portal/") + name));
  };
  const std::string rar = data("test_read_format_rar.rar");
  // Content of no known kind is judged by size, with 100 bytes as the least accepted. The 99-byte
  // PDF (5 + 89 + 5) fails although it has both markers. In the case across pieces the end marker
  // starts at offset 1048574, two bytes before the 1 MiB boundary, so two of its characters fall
  // in the first piece and three in the next.
  struct Case {
    const char* what;
    std::string bytes;
    bool want;
  } cases[] = {
      {"pdf", testing::samplePDF(), true},
      {"pdf without end", testing::pdfWithoutEOF(), false},
      {"99 bytes", std::string(99, 'x'), false},
      {"100 bytes", std::string(100, 'x'), true},
      {"99-byte pdf", "%PDF-" + std::string(89, ' ') + "%%EOF", false},
      {"rar stored", rar, true},
      {"rar compressed", data("test_read_format_rar_compress_normal.rar"), true},
      {"rar cut short", rar.substr(0, 200), false},
      {"rar 5", data("test_read_format_rar5_stored.rar"), true},
      {"zip", data("normal.zip"), true},
      {"zip with bad checksum", data("crc-bad.zip"), false},
      // Large PDFs are scanned in 1 MiB pieces: a marker across a boundary still counts.
      {"marker across pieces", "%PDF-" + std::string((1 << 20) - 7, 'x') + "%%EOF", true},
      {"marker in a later piece", "%PDF-" + std::string(3 << 20, 'x') + "%%EOF\n", true},
      {"large pdf without marker", "%PDF-" + std::string(3 << 20, 'x'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(complete(c.bytes), c.want) << c.what;
  // A file that is not there counts as incomplete and does not throw.
  EXPECT_FALSE(pdfComplete(dir.path() / "missing"));
}

// Followed along a stream cut anywhere, the test gives what it gives on the whole file.
TEST_F(Completeness, AlongTheStreamAsOnTheFile) {
  // The fixed seed repeats the same cuts in each run, so a failing round can be reproduced.
  std::mt19937 rng(3);
  auto data = [](const char* name) {
    return testing::slurp(testing::dataPath(std::string("portal/") + name));
  };
  // These include a PDF under 100 bytes, an end marker missing its last letter and one followed by
  // other bytes.
  const std::string docs[] = {testing::samplePDF(),
                              testing::pdfWithoutEOF(),
                              "%PDF-%%EOF",
                              "%PDF-" + std::string(200, 'x') + "%%EO",
                              std::string(150, 'y'),
                              data("normal.zip"),
                              data("crc-bad.zip"),
                              data("test_read_format_rar.rar").substr(0, 200),
                              "%PDF-" + std::string(100, 'x') + "%%EOF" + std::string(7, 'z')};
  for (const std::string& doc : docs) {
    fs::path f = dir.path() / "doc";
    testing::spit(f, doc);
    const bool whole = pdfComplete(f);
    for (int round = 0; round < 50; ++round) {
      // The check remembers earlier pieces, so each round needs a new one.
      StreamCheck check;
      for (size_t at = 0; at < doc.size();) {
        // Odd rounds take 1 to 7 bytes, which splits the five-character markers; even rounds take
        // 300 to 306, which swallows the short documents whole. A piece is never empty, so the
        // loop ends.
        size_t n = std::min<size_t>(doc.size() - at, rng() % 7 + (round % 2 ? 1 : 300));
        check.add(std::string_view(doc).substr(at, n));
        at += n;
      }
      // complete() also takes the path, so the file must already hold the same bytes that were
      // streamed.
      EXPECT_EQ(check.complete(f), whole) << doc.substr(0, 20) << " round " << round;
    }
  }
}

}  // namespace
}  // namespace orvelo::portal
