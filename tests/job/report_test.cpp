// The run's report is built from the run's own screening: the e-mail names exactly the
// matches of the file the run wrote, and the customer file is read once per run.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "job/job.hpp"
#include "tests/job/job_fixture.hpp"
#include "tests/notify/child.hpp"

namespace orvelo::job {
namespace {

using namespace fixture;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kMailPass = "clave-de-correo";

// How many times `file` is opened while it is watched (inotify, read without waiting). The
// closes are watched too: inotify folds an event into an identical one still unread, and
// so two opens in a row would count as one.
class OpenCounter {
 public:
  explicit OpenCounter(const fs::path& file) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool watching() const { return watch_ >= 0; }
  int opens() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int watch_ = -1;
  int opens_ = 0;
};

// The bullets of a report section («Coincidencias con la cartera:»), as the officer reads
// them.
std::vector<std::string> section(const std::string& body, const std::string& title) {
  std::vector<std::string> out;
  std::istringstream in(body);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == title) {
      inside = true;
    } else if (inside && line.rfind("  • ", 0) == 0) {
      out.push_back(line.substr(std::string("  • ").size()));
    } else {
      inside = false;
    }
  }
  return out;
}

TEST_F(JobRun, MailedMatchesAreTheMatchesFileOfTheOneScreening) {
  if (system((std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-aiosmtpd is not installed";
  const fs::path inbox = tmp_.path() / "inbox";
  fs::create_directories(inbox);
  testing::Child server({kPython, testing::dataPath("notify/smtp_server.py").string(),
                         inbox.string(), "oficial@banco.mx", kMailPass});
  ASSERT_EQ(server.ready().rfind("PORT ", 0), 0u) << server.ready();
  notify::AfterRun hooks;
  hooks.mail.caFile = testing::dataPath("notify/cert.pem").string();
  hooks.mail.unprotect = store::decryptPass;
  setAfterRun(hooks);
  ASSERT_TRUE(store_
                  ->update([&](store::Config& c) {
                    plan::Correo& mail = c.Programa.Mail;
                    mail.On = true;
                    mail.Server = "127.0.0.1";
                    mail.Port = std::stoi(server.ready().substr(5));
                    mail.User = "oficial@banco.mx";
                    mail.PassEnc = store::encryptPass(kMailPass);
                    mail.From = "orvelo@banco.mx";
                    mail.To = {"cumplimiento@banco.mx"};
                  })
                  .ok());

  FakePortal portal(lettersPortal());
  auto ana = anaScreeningCustomers();
  const fs::path customers = customersFile();
  OpenCounter reads(customers);
  ASSERT_TRUE(reads.watching());

  Status s = run(portal, {ana->ID}, "nuevos", "", true);
  setAfterRun({{{}, store::decryptPass}, {}});
  EXPECT_EQ(s.Error, "");
  EXPECT_EQ(reads.opens(), 1) << "the customer file is read by one screening only";

  // One matches file, and the workbook the officer opens beside it.
  std::vector<fs::path> written;
  for (const auto& e : fs::directory_iterator(accountDir("Ana")))
    if (e.path().filename().string().rfind("Coincidencias ", 0) == 0) written.push_back(e.path());
  std::sort(written.begin(), written.end());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].extension(), ".csv");
  EXPECT_EQ(written[1], fs::path(written[0]).replace_extension(".xlsx"));
  const fs::path parsed = tmp_.path() / "parsed.json";
  testing::Child reader(
      {kPython, "-c",
       "import csv,email,email.policy,json,sys;"
       "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default);"
       "rows=list(csv.reader(open(sys.argv[2],encoding='utf-8-sig',newline='')));"
       "json.dump({'body':m.get_body().get_content(),"
       "'file':[r[0]+': '+r[3]+' — '+r[7]+'. Qué hacer: '+r[1] for r in rows[1:]]},"
       "open(sys.argv[3],'w',encoding='utf-8'));print('ok')",
       (inbox / "message1.eml").string(), written[0].string(), parsed.string()});
  ASSERT_EQ(reader.ready(), "ok");
  EXPECT_FALSE(fs::exists(inbox / "message2.eml"));
  const auto got = nlohmann::json::parse(slurp(parsed));
  const auto inFile = got["file"].get<std::vector<std::string>>();
  ASSERT_EQ(inFile.size(), 3u);
  EXPECT_EQ(section(got["body"].get<std::string>(), "Coincidencias con la cartera:"), inFile)
      << got["body"].get<std::string>();
}

}  // namespace
}  // namespace orvelo::job
