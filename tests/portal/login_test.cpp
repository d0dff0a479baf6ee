/*
 * Signs in to a local fake portal and checks the requests it received, what Login and getAuth
 * returned, and what the diagnostics folder holds. A test calls start() first, with its own
 * configuration where it needs one, because the hook is set on the fake that start() leaves ready.
 * The hook answers chosen paths and returns nullopt to leave the others to the fake; session()
 * then gives the Portal under test. The masking tests write one password in ten ways and search
 * the saved diagnostics for them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/portal/fixture.hpp"

namespace orvelo::portal {
namespace {

using testing::FakeRequest;
using testing::FakeResponse;
namespace fs = std::filesystem;

using Login = PortalTest;

const char* const kBadLogin =
    "no se pudo iniciar sesión: revisa usuario y contraseña. Se guardó un diagnóstico en la "
    "carpeta «_diagnostico»";

TEST_F(Login, SignsInWithThePortalsFormAndReadsTheEntity) {
  start();
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  EXPECT_EQ(fake->logins(), 1);
  EXPECT_EQ(p.Casfim, "001234");
  EXPECT_EQ(p.RazonSocial, "Banco Ejemplo, S.A.");

  auto posts = fake->requestsTo("/auth/entrar");
  ASSERT_EQ(posts.size(), 1u);
  const FakeRequest& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post.header("Origin"), p.Base);
  EXPECT_EQ(post.header("Referer"), p.Base + "/login");
  // The token is read back from the form the fake parsed, so its value need not be known
  // beforehand. The body lists the fields sorted by name, from accion to usuario.
  const std::string token = post.form.at("csrf").at(0);
  EXPECT_EQ(post.body, "accion=entrar&clave=s3creta&csrf=" + token +
                           "&dominio=cnbv&perfil=entidad&recordar=si&usuario=ana");

  // The whole report is pinned, spacing included. The password is replaced by a marker while the
  // token stays in clear, and the answer line gives the address reached after redirects, here the
  // notices page, not the form's action.
  EXPECT_EQ(diagFile("2-login-envio.txt"), "Página de acceso: " + p.Base + "/login\nAcción: POST " +
                                               p.Base +
                                               "/auth/entrar\nCampos enviados:\n"
                                               "  accion = \"entrar\"\n"
                                               "  clave = \"(contraseña)\"\n"
                                               "  csrf = \"" +
                                               token +
                                               "\"\n"
                                               "  dominio = \"cnbv\"\n"
                                               "  perfil = \"entidad\"\n"
                                               "  recordar = \"si\"\n"
                                               "  usuario = \"ana\"\n"
                                               "Respuesta: " +
                                               p.Base + "/notices?inf=0&sup=0  error: ninguno\n");
  // File 3 keeps the answer to a refused sign-in and file 5 the page of one without a CASFIM, so a
  // plain success leaves neither.
  EXPECT_FALSE(fs::exists(diag() / "3-login-respuesta.html"));
  EXPECT_FALSE(fs::exists(diag() / "5-sin-casfim.html"));
  EXPECT_TRUE(fs::exists(diag() / "1-login-pagina.html"));
}

TEST_F(Login, WrongPasswordIsBadLoginWithDiagnostics) {
  start();
  Portal p = session("ana", "mala");
  base::Error err = p.Login();
  EXPECT_TRUE(errorIs(err, errBadLogin));
  EXPECT_EQ(err.message(), kBadLogin);
  EXPECT_NE(diagFile("3-login-respuesta.html").find("Usuario o contraseña incorrectos"),
            std::string::npos);
  // The notices page is fetched after the submission, and a password field on it shows that the
  // portal still wants a sign-in. That is what marks the credentials as refused, whatever the
  // answer to the form looked like.
  EXPECT_NE(diagFile("4-avisos.html").find("type='password'"), std::string::npos);
  EXPECT_EQ(diagFile("2-login-envio.txt").find("mala"), std::string::npos);
}

// The method is matched without regard to case, and an empty one goes out as POST. Actions are
// resolved against /login: auth/entrar gives /auth/entrar, while an empty action or a bare query
// stays on /login. There the page's own GET is logged too, so the submission is the last request
// to that path.
TEST_F(Login, FormVariants) {
  struct Case {
    std::string method, action;
    std::string wantMethod, wantPath;
  } cases[] = {
      {"GeT", "auth/entrar", "GET", "/auth/entrar"},
      {"", "", "POST", "/login"},
      {"post", "/auth/entrar?viejo=1", "POST", "/auth/entrar"},
      {"post", "?desde=acceso", "POST", "/login"},
  };
  for (const Case& c : cases) {
    testing::FakePortalConfig cfg = oneAccount();
    cfg.loginForm.method = c.method;
    cfg.loginForm.action = c.action;
    start(cfg);
    Portal p = session();
    EXPECT_TRUE(p.Login().ok()) << c.method << " " << c.action;
    auto sent = fake->requestsTo(c.wantPath);
    ASSERT_FALSE(sent.empty());
    const FakeRequest& r = sent.back();
    EXPECT_EQ(r.method, c.wantMethod);
    if (c.wantMethod == "GET") {
      EXPECT_EQ(r.body, "");
      EXPECT_EQ(r.target.substr(0, r.target.find('?')), "/auth/entrar");
      EXPECT_NE(r.target.find("usuario=ana"), std::string::npos);
      EXPECT_EQ(r.target.find("viejo"), std::string::npos);
    }
  }
}

// The typed password differs from the account's, so the sign-in is refused and the answer's
// address still holds the query that carried it. The search is for "otra" alone because
// percent-encoding leaves those letters as they are: a mask that missed the encoded space or &
// would leave them in view.
TEST_F(Login, GetFormNeverShowsThePasswordInTheReport) {
  testing::FakePortalConfig cfg = oneAccount();
  cfg.loginForm.method = "get";
  cfg.accounts[0].password = "clave con espacio&";
  start(cfg);
  Portal p = session("ana", "otra clave&");
  EXPECT_TRUE(errorIs(p.Login(), errBadLogin));
  std::string report = diagFile("2-login-envio.txt");
  EXPECT_EQ(report.find("otra"), std::string::npos) << report;
  EXPECT_NE(report.find("Respuesta: " + p.Base + "/auth/entrar?"), std::string::npos) << report;
}

// A form with every kind of field, answered by the test itself.
TEST_F(Login, FieldsFilledTheWayABrowserWould) {
  start();
  const std::string form = R"(
    <form action="buscar"><input name="q"></form>
    <form method="post" action="enviar">
      <input type="hidden" name="t1" value="a&amp;b"><input type="HIDDEN" name="t2" value="">
      <input name="user"><input type="text" name="extra" value="fijo"><input type="email" name="correo" value="c@x">
      <input type="password" name="pw">
      <input type="checkbox" name="bare" value="1" checked>
      <input type="checkbox" name="marcado" checked="checked">
      <input type="radio" name="r" value="a" checked="checked"><input type="radio" name="r" value="b" checked="">
      <button name="b1" value="uno">Uno</button><button name="b1" value="dos">Dos</button>
      <input type="submit" name="s" value=""><input type="submit" name="s" value="segundo">
      <input type="submit" value="sin nombre">
      <input type="image" name="img" value="i"><input type="reset" name="rs" value="r">
      <input type="button" name="bt" value="b"><input type="tel" name="tel" value="55">
    </form>)";
  fake->setHook([&](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path == "/login") return html(form);
    if (r.path == "/enviar") return html("ok");
    if (r.path == "/notices") return html("<p>CASFIM o número de registro: 001234</p>");
    return std::nullopt;
  });
  Portal p = session("ana", "pw!");
  ASSERT_TRUE(p.Login().ok());
  auto sent = fake->requestsTo("/enviar");
  ASSERT_EQ(sent.size(), 1u);
  using V = std::vector<std::string>;
  // The first form is passed over because it has no password field. References are decoded, so
  // a&amp;b arrives as a&b; the user name goes into the empty field without a type, and preset
  // texts stay. Of the two b1 buttons the first counts, and s takes its first value that is not
  // empty. Image, reset and plain buttons and the nameless submit add nothing.
  std::map<std::string, V> want = {
      {"t1", {"a&b"}},     {"t2", {""}},       {"user", {"ana"}}, {"extra", {"fijo"}},
      {"correo", {"c@x"}}, {"pw", {"pw!"}},    {"marcado", {""}}, {"r", {"a", "b"}},
      {"b1", {"uno"}},     {"s", {"segundo"}}, {"tel", {"55"}},
  };
  EXPECT_EQ(sent[0].form, want);
  EXPECT_EQ(p.Casfim, "001234");
  EXPECT_EQ(p.RazonSocial, "");
}

TEST_F(Login, EntryPathsInOrder) {
  start();
  // "/" fails at transport level (a redirect loop); "/login" shows the form.
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    // The redirect points at itself, so following it uses up the limit and the fetch ends without
    // an answer. Login must go on to the next entry path instead of giving up.
    if (r.target == "/") return FakeResponse{302, "text/html", "", {{"Location", "/"}}};
    return std::nullopt;
  });
  Portal p = session();
  EXPECT_TRUE(p.Login().ok());
  EXPECT_EQ(fake->logins(), 1);
}

TEST_F(Login, NoLoginFormAnywhereMeansAlreadySignedIn) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path == "/notices") {
      return html(
          "<strong>CASFIM o N&uacute;mero de registro</strong> <span> 04&#50;1 </span>"
          "<strong>Razon social:</strong><span class=v>Caja &amp; Ahorro</span>");
    }
    return html("<p>Bienvenido</p>");
  });
  Portal p = session();
  EXPECT_TRUE(p.Login().ok());
  EXPECT_EQ(fake->requests().size(), 3u);
  // References in the value are decoded: 50 is the code of the digit 2, so 04&#50;1 reads as 0421.
  // The leading zero survives because Casfim is text.
  EXPECT_EQ(p.Casfim, "0421");
  EXPECT_EQ(p.RazonSocial, "Caja & Ahorro");
}

// Pages that answer 200 without a login form would otherwise mean an open session, as in the test
// above. The 500 from /notices must come back as Login's error instead.
TEST_F(Login, LastEntryFetchDecides) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path == "/notices") return html("error", 500);
    return html("<p>sin formulario</p>");
  });
  Portal p = session();
  EXPECT_EQ(p.Login().message(), "el portal respondió 500 en /notices");
}

// The password field makes this a login page, but its one form holds just q, so there is nothing
// to submit. That has its own error, and the page is kept as it came.
TEST_F(Login, PasswordFieldOutsideAnyForm) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path == "/login") return html("<form><input name=q></form><input type=password>");
    return std::nullopt;
  });
  Portal p = session();
  EXPECT_EQ(p.Login().message(), "no encontré el formulario de acceso (se guardó diagnóstico)");
  EXPECT_EQ(diagFile("login.html"), "<form><input name=q></form><input type=password>");
}

TEST_F(Login, SubmissionFailureWithoutBody) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    // The action redirects to itself, so the submission ends with no page to judge. The
    // credentials were neither accepted nor refused, and the connection error is passed on as
    // such.
    if (r.path == "/auth/entrar")
      return FakeResponse{302, "text/html", "", {{"Location", "/auth/entrar"}}};
    return std::nullopt;
  });
  Portal p = session();
  base::Error err = p.Login();
  EXPECT_EQ(err.message().rfind("sin conexión con el portal: ", 0), 0u) << err.message();
  EXPECT_FALSE(errorIs(err, errBadLogin));
  // With no address to show, three spaces follow the colon: the one after it and the two that
  // precede "error:".
  std::string report = diagFile("2-login-envio.txt");
  EXPECT_NE(report.find("Respuesta:   error: sin conexión con el portal: "), std::string::npos)
      << report;
}

TEST_F(Login, ErrorPageAnswerLetsTheCheckDecide) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    // The hook takes the submission, so the fake never sees the credentials and opens no session.
    // The 500 does not end Login by itself: it goes on to the notices, finds a sign-in still
    // wanted and returns errBadLogin.
    if (r.path == "/auth/entrar") return html("<p>error interno</p>", 500);
    return std::nullopt;
  });
  Portal p = session();
  base::Error err = p.Login();
  EXPECT_TRUE(errorIs(err, errBadLogin));
  EXPECT_EQ(diagFile("3-login-respuesta.html"), "<p>error interno</p>");
  EXPECT_NE(diagFile("2-login-envio.txt").find("error: el portal respondió 500 en /auth/entrar\n"),
            std::string::npos);
}

TEST_F(Login, MaskingOfTheReport) {
  struct Case {
    std::string user, pass;
    // How often the marker must appear in the report. When user and password are both "igual", the
    // usuario and clave lines are masked alike, which makes 2; an empty password leaves nothing to
    // look for, so 0.
    int masked;
  } cases[] = {{"igual", "igual", 2}, {"ana", "", 0}};
  for (const Case& c : cases) {
    testing::FakePortalConfig cfg = oneAccount();
    cfg.accounts[0] = {c.user, c.pass, "1", "x"};
    start(cfg);
    Portal p = session(c.user, c.pass);
    EXPECT_TRUE(p.Login().ok());
    std::string report = diagFile("2-login-envio.txt");
    int count = 0;
    for (size_t at = report.find("(contraseña)"); at != std::string::npos;
         at = report.find("(contraseña)", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.masked) << report;
  }
}

// The password as the portal's pages and addresses may write it, each built here the way
// the encoder that makes it would.
std::string percent(const std::string& s, const char* hex, bool plusForSpace = false) {
  std::string out;
  // Bytes are taken as unsigned because isalnum and the table indexes need values from 0 up: the
  // first byte of "Ñ", 0xC3, would be negative in a signed char.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && plusForSpace) {
      out += '+';
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}
const char* const kUpper = "0123456789ABCDEF";
const char* const kLower = "0123456789abcdef";

std::string htmlEscaped(const std::string& s) {
  static const std::map<char, std::string> named = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  std::string out;
  for (char c : s) {
    auto it = named.find(c);
    out += it != named.end() ? it->second : std::string(1, c);
  }
  return out;
}

// Takes code points, not bytes, so that "Ñ" becomes the single reference &#xD1; instead of one for
// each of its two UTF-8 bytes.
std::string htmlNumeric(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += "&#x" + fmt::format("{:X}", static_cast<uint32_t>(c)) + ";";
  return out;
}

const std::string kEchoed = "mi clave Ñ&\"<%+/'x";

// The raw text comes first, then percent-encoding once and twice in both digit cases, form
// encoding, and the HTML references. A space shows the difference: %20 once, %2520 twice, + in a
// form, and %2B or %2b when that form is encoded again. The last literal must spell the same text
// as kEchoed.
std::vector<std::string> echoedForms() {
  return {kEchoed,
          percent(kEchoed, kUpper),
          percent(kEchoed, kLower),
          percent(percent(kEchoed, kUpper), kUpper),
          percent(percent(kEchoed, kLower), kLower),
          percent(kEchoed, kUpper, true),
          percent(percent(kEchoed, kUpper, true), kUpper),
          percent(percent(kEchoed, kUpper, true), kLower),
          htmlEscaped(kEchoed),
          htmlNumeric(U"mi clave Ñ&\"<%+/'x")};
}

// A portal that refuses the sign-in on a page that repeats the password in every form.
TEST_F(Login, EchoedPasswordIsMaskedInEveryFormAndEveryFile) {
  start();
  // The page needs its password field: the hook also serves it as /notices, where the field is
  // what makes the sign-in count as refused.
  std::string echo = "<form><input type=password name=clave></form><p>Recibimos:</p><ul>";
  for (const std::string& form : echoedForms()) echo += "<li>" + form + "</li>";
  echo += "<input name=clave value=\"" + htmlEscaped(kEchoed) + "\"></ul>";
  fake->setHook([&](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path == "/auth/entrar") return html(echo);
    if (r.path == "/notices") return html(echo);
    return std::nullopt;
  });
  Portal p = session("ana", kEchoed);
  EXPECT_TRUE(errorIs(p.Login(), errBadLogin));
  EXPECT_EQ(fake->requestsTo("/auth/entrar").at(0).form.at("clave").at(0), kEchoed);

  for (const char* name :
       {"1-login-pagina.html", "2-login-envio.txt", "3-login-respuesta.html", "4-avisos.html"}) {
    std::string saved = diagFile(name);
    // An empty file would pass the searches below without proving anything.
    ASSERT_FALSE(saved.empty()) << name;
    for (const std::string& form : echoedForms()) {
      EXPECT_EQ(saved.find(form), std::string::npos) << name << " shows " << form;
    }
  }
  std::string answer = diagFile("3-login-respuesta.html");
  EXPECT_NE(answer.find("<li>(contraseña)</li><li>(contraseña)</li>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("value=\"(contraseña)\""), std::string::npos) << answer;
}

// A form sent by GET carries the password in its URL, and the portal's redirect to the
// login page carries that URL once more encoded, with lower-case digits.
TEST_F(Login, PasswordInTheAnswersAddressIsMaskedTwiceEncoded) {
  testing::FakePortalConfig cfg = oneAccount();
  cfg.loginForm.method = "get";
  start(cfg);
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    // The target already holds the password encoded once. Encoding it again turns = into %3d, &
    // into %26 and the % of an earlier escape into %25, so a %26 inside the password becomes
    // %2526.
    if (r.path == "/auth/entrar") {
      return FakeResponse{
          302, "text/html", "", {{"Location", "/login?volver=" + percent(r.target, kLower)}}};
    }
    return std::nullopt;
  });
  Portal p = session("ana", kEchoed);
  EXPECT_TRUE(errorIs(p.Login(), errBadLogin));
  std::string report = diagFile("2-login-envio.txt");
  EXPECT_NE(report.find("Respuesta: " + p.Base + "/login?volver="), std::string::npos) << report;
  for (const std::string& form : echoedForms()) {
    EXPECT_EQ(report.find(form), std::string::npos) << report << " shows " << form;
  }
  // The text on both sides must survive the mask: the encoded = before the password, and the
  // encoded & and the csrf field after it.
  EXPECT_NE(report.find("clave%3d(contraseña)%26csrf%3d"), std::string::npos) << report;
}

TEST_F(Login, NoCasfimIsStillASignIn) {
  testing::FakePortalConfig cfg = oneAccount();
  cfg.accounts[0].casfim = "";
  start(cfg);
  Portal p = session();
  EXPECT_TRUE(p.Login().ok());
  EXPECT_EQ(p.Casfim, "");
  EXPECT_NE(diagFile("5-sin-casfim.html").find("Bienvenido"), std::string::npos);
}

TEST_F(Login, GetAuthSignsInAgainWhenTheSessionEnds) {
  testing::FakePortalConfig cfg = oneAccount();
  cfg.sessionRequests = 3;  // sign-in itself takes two
  start(cfg);
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  Page page;
  // Sign-in leaves one request of the three, so four fetches outlast the session and getAuth must
  // sign in again on the way. The caller sees neither the expiry nor the login page, just the
  // notices.
  for (int i = 0; i < 4; ++i) {
    page = p.getAuth(p.Base + "/notices?inf=0&sup=0");
    ASSERT_TRUE(page.err.ok()) << page.err.message();
    EXPECT_NE(page.body.find("CASFIM"), std::string::npos);
  }
  EXPECT_GE(fake->logins(), 2);

  // A rejected sign-in comes back with no page.
  fake->update([](testing::FakePortalConfig& c) { c.rejectLogins = true; });
  // Ending the live session forces the next getAuth to sign in, and that is the attempt the fake
  // now refuses.
  fake->expireSessions();
  page = p.getAuth(p.Base + "/notices?inf=0&sup=0");
  EXPECT_TRUE(errorIs(page.err, errBadLogin));
  EXPECT_EQ(page.body, "");
  EXPECT_EQ(page.url, "");
}

TEST_F(Login, GetAuthDoesNotTakeAnErrorPageForTheLoginPage) {
  start();
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    // On a good answer a password field would mean that the session has ended. Here the status
    // wins: the 403 is returned and no sign-in is tried.
    if (r.path == "/x") return html("<input type=password>", 403);
    return std::nullopt;
  });
  Portal p = session();
  Page page = p.getAuth(p.Base + "/x");
  EXPECT_EQ(page.err.message(), "el portal respondió 403 en /x");
  EXPECT_EQ(fake->logins(), 0);
}

}  // namespace
}  // namespace orvelo::portal
