/*
 * Sends real messages through sendMail and afterRun to a local SMTP server and checks both what
 * arrives and what the user is told on failure. The fixture starts the server as a child process,
 * takes its port from the first line it prints, and fills in settings and options that work; tests
 * then spoil copies of these to provoke one failure at a time. Accepted messages are read back
 * from an inbox folder as numbered files. A second, hand-made server answers with broken replies,
 * and the last test follows a new password into the settings file and the page's state.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/json.hpp"
#include "notify/notify.hpp"
#include "tests/notify/child.hpp"
#include "tests/support/net/net.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::notify {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::dataPath;
using testing::slurp;
using testing::TempDir;

constexpr const char* kPython = "/usr/bin/python3";
// Holds an ñ, so the login also covers a password outside ASCII. The tests search messages and
// errors for this exact text to show that it did not leak.
constexpr const char* kPass = "s3cr3t-Contraseña";

// The stored form stands in for the protection: the test checks that the clear password
// reaches only the server.
std::string protectForTest(std::string_view) { return "sealed:7f3a"; }

class Mail : public ::testing::Test {
 protected:
  // Without the Python mail package the tests are skipped, not failed. Otherwise the helper is
  // started with the inbox folder and the one user and password it is to accept, and c_ and opts_
  // are left in a state where sending succeeds.
  void SetUp() override {
    if (system((std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "python3-aiosmtpd is not installed";
    inbox_ = dir_.path() / "inbox";
    fs::create_directories(inbox_);
    server_.emplace(std::vector<std::string>{kPython, dataPath("notify/smtp_server.py").string(),
                                             inbox_.string(), "oficial@banco.mx", kPass});
    // Must come before the port is read below: a helper that died at the start leaves an empty
    // line, and converting that to a number would throw.
    ASSERT_EQ(server_->ready().rfind("PORT ", 0), 0u) << server_->ready();
    c_.On = true;
    c_.Server = "127.0.0.1";
    // Drops the five characters of "PORT ", so "PORT 40123" gives 40123.
    c_.Port = std::stoi(server_->ready().substr(5));
    c_.Security = "starttls";
    c_.User = "oficial@banco.mx";
    c_.PassEnc = protectForTest(kPass);
    c_.From = "orvelo@banco.mx";
    c_.To = {"cumplimiento@banco.mx", "director@banco.mx"};
    // The helper's certificate is not one the system knows, so it has to be named here for the
    // STARTTLS handshake to succeed.
    opts_.caFile = dataPath("notify/cert.pem").string();
    // Opens only the stored form made in SetUp and gives an empty password for anything else, so a
    // login succeeds only if PassEnc was passed through unchanged.
    opts_.unprotect = [](std::string_view stored) {
      return stored == protectForTest(kPass) ? std::string(kPass) : std::string();
    };
  }

  // Counts up from message1.eml and stops at the first number missing. It does not wait, so it
  // counts on a message being on disk by the time sendMail returns.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    for (int i = 1; fs::exists(inbox_ / ("message" + std::to_string(i) + ".eml")); ++i)
      out.push_back(slurp(inbox_ / ("message" + std::to_string(i) + ".eml")));
    return out;
  }

  // The server is declared after the folder, so it is ended before the folder that holds its inbox
  // goes away.
  TempDir dir_;
  fs::path inbox_;
  std::optional<Child> server_;
  plan::Correo c_;
  MailOptions opts_;
};

TEST_F(Mail, ReportGoesOutOverStartTLSWithItsAttachments) {
  fs::path extract = dir_.path() / "Extracto de oficios 2026-12-21 0900.csv";
  // Starts with the UTF-8 byte order mark and holds accented letters, so the attachment is not
  // plain ASCII.
  testing::spit(extract, "\xEF\xBB\xBFNombre,RFC\nJOSÉ NÚÑEZ,NUJO800101AB1\n");
  RunReport r;
  r.Scheduled = true;
  AccountReport a;
  a.Name = "Banco Norte";
  a.Documents = {{"Aviso", "Oficio", "Descargado"}};
  // The second path is never created, to show what happens to an attachment that is missing at the
  // time of sending.
  a.Attachments = {extract, dir_.path() / "Coincidencias que no se escribieron.csv"};
  r.Accounts = {a};

  ASSERT_TRUE(sendMail(c_, reportMessage(r, true), opts_).ok());
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  const std::string& msg = got[0];
  // Both recipients must appear in the envelope, which decides delivery, and in the To header,
  // which is what readers see. The sender's display name is added by the code under test, since
  // c_.From is a bare address.
  for (const char* part :
       {"X-Envelope-From: orvelo@banco.mx", "X-Envelope-To: cumplimiento@banco.mx",
        "X-Envelope-To: director@banco.mx", "From: Orvelo <orvelo@banco.mx>",
        "To: cumplimiento@banco.mx, director@banco.mx",
        // "Orvelo: 1 documento nuevo en 1 cuenta" is ASCII and stays readable.
        "Subject: Orvelo: 1 documento nuevo en 1 cuenta", "Content-Type: text/plain; charset=UTF-8",
        "Content-Transfer-Encoding: quoted-printable",
        "filename=\"Extracto de oficios 2026-12-21 0900.csv\"",
        "Content-Transfer-Encoding: base64"}) {
    EXPECT_NE(msg.find(part), std::string::npos) << part << "\n" << msg;
  }
  // The file that was not written is left out rather than failing the message.
  EXPECT_EQ(msg.find("Coincidencias que no"), std::string::npos);
  EXPECT_EQ(msg.find(kPass), std::string::npos);
}

TEST_F(Mail, SubjectOutsideAsciiIsEncoded) {
  Message m{"Orvelo: 2 coincidencias con la cartera — revisión", "Cuerpo con acentos: ñ á é\n", {}};
  ASSERT_TRUE(sendMail(c_, m, opts_).ok());
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  // The dash and the ó are outside ASCII, so the subject has to travel as a base64 encoded word.
  EXPECT_NE(got[0].find("Subject: =?UTF-8?B?"), std::string::npos) << got[0];
  // A reader's mail program gets the subject and the text back whole.
  testing::spit(dir_.path() / "got.eml", got[0]);
  // Child keeps just the first line of output, so the script prints subject and body joined by a
  // bar, with the body's final line break stripped.
  Child reader(
      {kPython, "-c",
       "import email,email.policy,sys;"
       "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default);"
       "print(m['subject']+'|'+m.get_body().get_content().strip())",
       (dir_.path() / "got.eml").string()});
  EXPECT_EQ(reader.ready(),
            "Orvelo: 2 coincidencias con la cartera — revisión|Cuerpo con acentos: ñ á é");
  EXPECT_NE(got[0].find("=C3=B1"), std::string::npos) << got[0];  // ñ, quoted-printable
}

TEST_F(Mail, FailuresComeBackInSpanishWithoutThePassword) {
  // Each case spoils one thing in settings that otherwise work, so the expected message can be
  // traced to that change alone.
  struct Case {
    std::function<void(plan::Correo&, MailOptions&)> change;
    std::string want;
  } cases[] = {
      {[](plan::Correo& c, MailOptions& o) {
         // The wrong password has a text of its own, so the checks below can also tell whether the
         // password actually tried shows up in the error.
         c.PassEnc = "sealed:other";
         o.unprotect = [](std::string_view) { return std::string("equivocada"); };
       },
       "no se pudo enviar el correo: el servidor de correo rechazó el usuario o la contraseña"},
      // Our certificate is not among the system's: the connection is refused before the login.
      {[](plan::Correo&, MailOptions& o) { o.caFile = ""; },
       "no se pudo enviar el correo: no se pudo establecer una conexión segura"},
      {[](plan::Correo& c, MailOptions&) { c.Port = 9; },
       "no se pudo enviar el correo: no se pudo conectar con el servidor de correo 127.0.0.1:9"},
      // A hand-edited settings file is checked too: no header gets in through an address.
      {[](plan::Correo& c, MailOptions&) { c.To = {"a@b.mx\r\nBcc: x@y.mx"}; },
       "no se pudo enviar el correo: los ajustes de correo no son válidos"},
  };
  for (const auto& tc : cases) {
    // Working on copies keeps one case's change out of the next.
    plan::Correo c = c_;
    MailOptions o = opts_;
    tc.change(c, o);
    base::Error err = sendMail(c, testMessage(), o);
    ASSERT_FALSE(err.ok()) << tc.want;
    // Compares only the beginning, so the message may go on with further detail after the expected
    // text.
    EXPECT_EQ(err.message().rfind(tc.want, 0), 0u) << err.message();
    EXPECT_EQ(err.message().find(kPass), std::string::npos);
    EXPECT_EQ(err.message().find("equivocada"), std::string::npos);
  }
  // Covers all the cases together, including the address with a line break in it: none of them got
  // a message delivered.
  EXPECT_TRUE(received().empty());
}

// A server that greets, reads one command and then answers as no mail server does, until
// the connection is closed.
class HostileServer {
 public:
  // Listens before the constructor returns, so a client can connect at once even if the thread has
  // not reached its accept yet. The thread serves a single connection and takes over both texts,
  // because the constructor's parameters are gone while it still runs.
  explicit HostileServer(std::string greeting, std::string endless)
      : listener_(testing::net::listenLoopback(port_)) {
    thread_ = std::thread([this, greeting = std::move(greeting), endless = std::move(endless)] {
      testing::net::Socket s = testing::net::acceptOne(listener_);
      char buf[512];
      if (testing::net::sendAll(s, greeting) && testing::net::receive(s, buf, sizeof buf) > 0) {
        // Runs until a send fails, which happens once the client has closed its end. An empty text
        // skips the loop, so the server hangs up right after the first command.
        while (!endless.empty() && testing::net::sendAll(s, endless)) {
        }
      }
      testing::net::closeSocket(s);
    });
  }
  ~HostileServer() {
    // Joined before the listener is closed, because the thread accepts on it. The thread ends only
    // after a client has connected and gone, so each server needs one connection.
    thread_.join();
    testing::net::closeSocket(listener_);
  }
  int port() const { return port_; }

 private:
  // Must stay declared before listener_: members are initialized in this order, and listenLoopback
  // sets the port while listener_ is being built. Declared later, the port would be reset to 0.
  int port_ = 0;
  testing::net::Socket listener_;
  std::thread thread_;
};

TEST(MailServer, WhateverItAnswersTheFailureIsSpanish) {
  // In SMTP "250-" announces that more lines follow. The first case is therefore one line that
  // never ends, sent in blocks of 65536 bytes, and the second a reply of endless complete lines of
  // 1030 bytes. The third hangs up without a reply, and the fourth refuses in its greeting.
  struct Case {
    std::string greeting, endless, want;
  } cases[] = {
      {"220 hola\r\n250-", std::string(64 * 1024, 'a'),
       "envió una respuesta demasiado larga o cortó la conexión"},
      {"220 hola\r\n", "250-" + std::string(1024, 'a') + "\r\n",
       "envió una respuesta demasiado larga o cortó la conexión"},
      {"220 hola\r\n", "", "envió una respuesta demasiado larga o cortó la conexión"},
      {"554 no\r\n", "", "dio una respuesta que el programa no esperaba (respuesta 554)"},
  };
  for (const auto& tc : cases) {
    HostileServer server(tc.greeting, tc.endless);
    plan::Correo c;
    c.On = true;
    c.Server = "127.0.0.1";
    c.Port = server.port();
    c.From = "orvelo@banco.mx";
    c.To = {"cumplimiento@banco.mx"};
    // Has to give up and close the connection by itself; otherwise the server would keep sending
    // and its destructor would never finish joining.
    base::Error err = sendMail(c, testMessage(), {});
    EXPECT_EQ(err.message(), "no se pudo enviar el correo: el servidor de correo 127.0.0.1:" +
                                 std::to_string(server.port()) + " " + tc.want)
        << tc.greeting;
  }
}

TEST_F(Mail, RefusedLoginIsAProblemLineOfTheRunNotAFailure) {
  plan::Programa p;
  p.Mail = c_;
  p.NotifyManual = false;  // a run from the page: mail, but no desktop notification
  AfterRun hooks;
  hooks.mail = opts_;
  hooks.mail.unprotect = [](std::string_view) { return std::string("equivocada"); };
  RunReport r;
  AccountReport a;
  a.Name = "Banco Norte";
  a.Documents = {{"Aviso", "Oficio", "Descargado"}};
  r.Accounts = {a};
  auto problems = afterRun(r, p, hooks);
  ASSERT_EQ(problems.size(), 1u);
  // The text is sendMail's own error with "Correo: " in front, returned as a problem of the run.
  EXPECT_EQ(problems[0],
            "Correo: no se pudo enviar el correo: el servidor de correo rechazó el usuario o la "
            "contraseña");

  // A run that brought nothing and had no problems sends nothing.
  hooks.mail = opts_;
  // The right password is back in place, so the empty inbox means that nothing was sent, not that
  // the login was refused again.
  EXPECT_TRUE(afterRun(RunReport{}, p, hooks).empty());
  EXPECT_TRUE(received().empty());
  // The counterpart: the same settings with a run that did bring a document deliver exactly one
  // message.
  EXPECT_TRUE(afterRun(r, p, hooks).empty());
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(Mail, PasswordNeverReachesThePageOrTheFileInClear) {
  plan::Programa p;
  p.Mail = c_;
  // The sealing function passed here writes only the length, so "nueva-clave-123", with 15
  // characters, must be stored as "sealed:15". This shows the new password went through it and
  // replaced the earlier stored form.
  ASSERT_TRUE(
      plan::applyRequest(p, R"({"mail":{"pass":"nueva-clave-123"}})", [](std::string_view s) {
        return "sealed:" + std::to_string(s.size());
      }).ok());
  EXPECT_EQ(p.Mail.PassEnc, "sealed:15");
  base::JsonWriter file(base::JsonWriter::Style::Indented), page;
  plan::writePrograma(file, p);
  // The file keeps the sealed form, but the page gets neither that nor the clear text, only a flag
  // saying that a password is set.
  plan::writeState(page, p, {2026, 12, 21, 8, 0, 0}, {});
  EXPECT_EQ(file.str().find("nueva-clave"), std::string::npos);
  EXPECT_NE(file.str().find("\"pass\": \"sealed:15\""), std::string::npos) << file.str();
  EXPECT_EQ(page.str().find("sealed"), std::string::npos) << page.str();
  EXPECT_NE(page.str().find("\"passSet\":true"), std::string::npos) << page.str();
}

}  // namespace
}  // namespace orvelo::notify
