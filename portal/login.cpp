#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "portal/html_entities.hpp"
#include "portal/mask.hpp"
#include "portal/scrape.hpp"

namespace orvelo::portal {

namespace {

constexpr const char* kEntryPaths[] = {"/", "/login", "/notices?inf=0&sup=0"};
constexpr const char* kCheckPath = "/notices?inf=0&sup=0";

using FormValues = std::map<std::string, std::vector<std::string>>;

// The values a browser would send for the login form, the user name and password filled in.
FormValues fillForm(std::string_view inner, const std::string& user, const std::string& pass) {
  FormValues values;
  bool userFilled = false;
  Subject form(inner);
  for (const Match& m : form.findAll(patterns().fieldRe)) {
    Attrs a = attrs(m.group(inner, 2));
    std::string name = attr(a, "name");
    if (name.empty()) continue;
    std::string type = base::toLower(attr(a, "type"));
    if (type.empty() && base::toLower(m.group(inner, 1)) == "button") type = "submit";
    std::string value = attr(a, "value");
    if (type.empty() || type == "text" || type == "email") {
      values[name] = {userFilled ? value : user};
      userFilled = true;
    } else if (type == "password") {
      values[name] = {pass};
    } else if (type == "checkbox" || type == "radio") {
      if (a.count("checked")) values[name].push_back(value);
    } else if (type == "submit") {
      auto it = values.find(name);
      if (it == values.end() || it->second.empty() || it->second.front().empty()) {
        values[name] = {value};
      }
    } else if (type == "button" || type == "image" || type == "reset") {
      continue;
    } else {
      values[name] = {value};
    }
  }
  return values;
}

}  // namespace

void Portal::parseEntity(const std::string& html) {
  const Patterns& p = patterns();
  Subject page(html);
  Match m;
  if (page.find(p.casfimRe, m)) {
    Casfim = std::string(base::trimSpace(htmlUnescape(m.group(html, 1))));
  } else {
    std::string plain = text(html);
    Subject t(plain);
    if (t.find(p.casfimTextRe, m)) Casfim = std::string(m.group(plain, 1));
  }
  if (page.find(p.razonRe, m)) RazonSocial = text(m.group(html, 1));
}

base::Error Portal::Login() {
  const Patterns& p = patterns();

  // 1. The login page: the first entry path that answers with a password field.
  Page login;
  for (const char* path : kEntryPaths) {
    login = get(Base + path);
    if (!login.err && Subject(login.body).contains(p.passwordRe)) break;
  }
  if (login.err) return login.err;
  if (!Subject(login.body).contains(p.passwordRe)) {
    // No form anywhere and the notice list shows: the session is already signed in.
    parseEntity(login.body);
    return {};
  }
  debug("1-login-pagina.html", login.body);

  // 2. The form that holds the password field, filled the way the page would be.
  Subject page(login.body);
  std::string_view attrText, inner;
  bool found = false;
  for (const Match& m : page.findAll(p.formRe)) {
    std::string_view body = m.group(login.body, 2);
    if (Subject(body).contains(p.passwordRe)) {
      attrText = m.group(login.body, 1);
      inner = body;
      found = true;
      break;
    }
  }
  if (!found) {
    debug("login.html", login.body);
    return base::Error(std::string("no encontré el formulario de acceso (se guardó diagnóstico)"));
  }
  Attrs formAttrs = attrs(attrText);
  FormValues values = fillForm(inner, User, Pass);

  std::string target = login.url;
  std::string action = attr(formAttrs, "action");
  if (!action.empty() && validURL(action)) target = resolve(login.url, action);
  std::string method = base::toUpper(attr(formAttrs, "method"));
  std::string encoded = formEncode(values);

  Request req;
  if (method == "GET") {
    req.url = target.substr(0, target.find_first_of("?#"));
    if (!encoded.empty()) req.url += "?" + encoded;
  } else {
    req.method = "POST";
    req.url = target;
    req.body = encoded;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                   {"Origin", Base},
                   {"Referer", login.url}};
  }

  std::string report = fmt::format("Página de acceso: {}\nAcción: {} {}\nCampos enviados:\n",
                                   login.url, method, target);
  for (const auto& [name, list] : values) {
    std::string joined;
    for (size_t i = 0; i < list.size(); ++i) joined += (i ? "," : "") + list[i];
    // Masked before quoting, which would write some of its characters otherwise; the rest of
    // the report (the answer's URL and error, which carry a form sent by GET) is masked
    // when it is saved.
    report +=
        fmt::format("  {} = {}\n", name, base::quote(maskSecret(joined, Pass, kPasswordMask)));
  }
  Page answer = doRequest(std::move(req));
  report += fmt::format("Respuesta: {}  error: {}\n", answer.url,
                        answer.err ? answer.err.message() : "ninguno");
  debug("2-login-envio.txt", report);
  if (answer.err && answer.body.empty()) return answer.err;

  // 3. The notice list must now show without a login form.
  Page check = get(Base + kCheckPath);
  if (check.err || Subject(check.body).contains(p.passwordRe)) {
    debug("3-login-respuesta.html", answer.body);
    debug("4-avisos.html", check.body);
    // Only a session that keeps diagnostics (not a sign-in test from the form) saved one.
    if (DebugDir.empty()) return errBadLogin;
    return base::Error::wrapping(
        errBadLogin.message() + ". Se guardó un diagnóstico en la carpeta «_diagnostico»",
        errBadLogin);
  }
  parseEntity(check.body);
  if (Casfim.empty()) debug("5-sin-casfim.html", check.body);
  return {};
}

Page Portal::getAuth(const std::string& url) {
  Page page = get(url);
  if (page.err || !Subject(page.body).contains(patterns().passwordRe)) return page;
  if (base::Error err = Login()) return {"", "", err};
  return get(url);
}

Probe probeSignIn(const std::string& portalBase, const std::string& user, const std::string& pass) {
  Portal session = NewPortal(portalBase, user, pass, "");
  Probe p;
  p.err = session.Login();
  // A rejected password says everything; any other failure may be the portal being down,
  // which says nothing of the password.
  if (p.err && !base::errorIs(p.err, errBadLogin)) p.down = session.Down();
  p.Casfim = session.Casfim;
  p.RazonSocial = session.RazonSocial;
  return p;
}

}  // namespace orvelo::portal
