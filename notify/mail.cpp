/*
 * Builds a mail from a subject, a plain text and attached files, and has libcurl deliver it over
 * SMTP under TLS. sendMail checks the settings, fills one curl handle from strings and lists that
 * its local variables own until the transfer has ended, and turns a failed transfer's code into a
 * Spanish sentence through why. Its failures leave through one lambda that masks the password.
 * sendTestMail lays the page's request over a copy of the stored plan and ends in the same
 * sendMail.
 */
#include <curl/curl.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "base/path_text.hpp"
#include "notify/notify.hpp"

namespace orvelo::notify {

namespace {

using base::Error;

// A header text outside ASCII travels as one RFC 2047 encoded word per slice.
std::string encodedWord(std::string_view s) {
  // Control characters count as not ASCII here, so a line break inside the text ends up within
  // Base64 instead of starting a new header line. An empty text passes as ASCII and comes back
  // empty.
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c >= 0x20 && c < 0x7f;
  if (ascii) return std::string(s);
  std::string out;
  // 45 bytes make 60 Base64 characters, keeping each word under 76; slices end on a whole
  // character so that no word holds half of one.
  size_t i = 0;
  while (i < s.size()) {
    // If byte 45 is the second half of an "ó", end steps back to 44: this word takes bytes 0 to 43
    // and the next starts with the whole letter. In valid UTF-8 the step back is three bytes at
    // most.
    size_t end = std::min(s.size(), i + 45);
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    std::string b64(sodium_base64_ENCODED_LEN(end - i, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(s.data() + i),
                      end - i, sodium_base64_VARIANT_ORIGINAL);
    // The length sodium computes includes the terminating zero, which must not travel in the
    // header.
    b64.resize(b64.size() - 1);
    // Further words go on a folded line, CRLF and a space. Mail readers drop the white space
    // between neighbouring encoded words, so the slices join again without a gap.
    out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + b64 + "?=";
    i = end;
  }
  return out;
}

// The date is written in UTC, hence the fixed +0000. The English names come from tables because a
// mail header needs them whatever the locale is.
std::string dateHeader() {
  using namespace std::chrono;
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto t = floor<seconds>(base::now());
  // Cutting to whole days leaves the time of day as t - day.
  const auto day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss hms(t - day);
  char buf[64];
  // c_encoding counts from Sunday as 0, which is why kDays starts there; months count from 1, so
  // the index is one less.
  std::snprintf(buf, sizeof buf, "%s, %02u %s %d %02d:%02d:%02d +0000",
                kDays[weekday(day).c_encoding()], unsigned(ymd.day()),
                kMonths[unsigned(ymd.month()) - 1], int(ymd.year()), int(hms.hours().count()),
                int(hms.minutes().count()), int(hms.seconds().count()));
  return buf;
}

std::string masked(std::string text, const std::string& secret) {
  // find matches an empty text at every position, so without this return the loop would not end.
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
    text.replace(at, secret.size(), "••••");
  return text;
}

// Every failure in Spanish: the mail library's own texts are English, and those of its TLS
// layer name internals the officer cannot act on. `reply` is the server's last reply code.
std::string why(CURLcode rc, long reply, const plan::Correo& c) {
  const std::string where = c.Server + ":" + std::to_string(c.Port);
  const std::string secure = "no se pudo establecer una conexión segura con el servidor de correo";
  switch (rc) {
    case CURLE_LOGIN_DENIED:
      return "el servidor de correo rechazó el usuario o la contraseña";
    case CURLE_AUTH_ERROR:
      return "el servidor de correo no ofrece ninguna forma de iniciar sesión que el programa "
             "conozca";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "no se encontró el servidor de correo «" + c.Server + "»";
    case CURLE_COULDNT_CONNECT:
      return "no se pudo conectar con el servidor de correo " + where;
    case CURLE_OPERATION_TIMEDOUT:
      return "el servidor de correo " + where + " no respondió a tiempo";
    // Follows from CURLUSESSL_ALL in sendMail: curl gives up when the session cannot be encrypted,
    // before any login.
    case CURLE_USE_SSL_FAILED:
      return "el servidor de correo no ofrece STARTTLS, y sin cifrar no se envía la contraseña";
    case CURLE_PEER_FAILED_VERIFICATION:
      return secure + " (su certificado no es de confianza o no es el de «" + c.Server + "»)";
    case CURLE_SSL_CACERT_BADFILE:
      return secure + " (no se pudieron leer los certificados de confianza)";
    case CURLE_SSL_CONNECT_ERROR:
      return secure + " (el servidor no completó el cifrado; revisa el puerto y la seguridad)";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
      return "el servidor de correo " + where + " dio una respuesta que el programa no esperaba" +
             (reply > 0 ? " (respuesta " + std::to_string(reply) + ")" : "");
    case CURLE_RECV_ERROR:
      return "el servidor de correo " + where +
             " envió una respuesta demasiado larga o cortó la conexión";
    case CURLE_SEND_ERROR:
      // curl uses this code both for a refusal and for a broken connection, and the last reply
      // tells them apart: 550 gives the refusal with its number, while 250 or 0 falls through to
      // the cut connection.
      if (reply >= 400)
        return "el servidor de correo rechazó el remitente, un destinatario o el mensaje "
               "(respuesta " +
               std::to_string(reply) + ")";
      return "se cortó la conexión con el servidor de correo " + where;
    case CURLE_READ_ERROR:
      return "no se pudo leer un archivo adjunto";
    case CURLE_OUT_OF_MEMORY:
      return "no hubo memoria suficiente para el mensaje";
    default:
      return "falló la comunicación con el servidor de correo " + where + " (error " +
             std::to_string(static_cast<int>(rc)) + ")";
  }
}

}  // namespace

Error sendMail(const plan::Correo& c, const Message& m, const MailOptions& opts) {
  // Runs once, at the first call, and the result is kept: if either library fails to start, each
  // later call fails too. sodium_init returns 1 when it was already initialised, so only a
  // negative value is an error.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK && sodium_init() >= 0;
  // Opened before anything can fail, so that the lambda below has the password to mask. It stays
  // empty when none is stored or no opener was given.
  const std::string pass = !c.PassEnc.empty() && opts.unprotect ? opts.unprotect(c.PassEnc) : "";
  auto fail = [&](const std::string& text) {
    return Error("no se pudo enviar el correo: " + masked(text, pass));
  };
  if (!ready) return fail("no se pudo preparar la conexión");
  // Settings are checked when saved; a hand-edited file must not smuggle a header in either.
  plan::Programa check;
  // A fresh plan carries only the mail settings, so nothing else in the stored plan is judged
  // here. On is set so that they are checked as settings in use.
  check.Mail = c;
  check.Mail.On = true;
  if (base::Error bad = plan::validate(check))
    return fail("los ajustes de correo no son válidos (" + bad.message() + ")");
  // Declared before the recipient list, the headers and the mime tree, so it is destroyed after
  // them on every return path.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return fail("no se pudo preparar la conexión");
  CURL* e = h.get();

  // A host name holds no colon, so one marks an IPv6 literal; its brackets keep those colons apart
  // from the one before the port.
  const bool literal6 = c.Server.find(':') != std::string::npos;
  const std::string url = std::string(c.Security == "tls" ? "smtps://" : "smtp://") +
                          (literal6 ? "[" + c.Server + "]" : c.Server) + ":" +
                          std::to_string(c.Port);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Plain SMTP is never used: STARTTLS must succeed before the login and the message.
  curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!opts.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, opts.caFile.c_str());
  // Proxies in the environment are for the web; mail goes straight to its server.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Both limits are in seconds, the second for the whole transfer with its attachments. Passing
  // either one ends in CURLE_OPERATION_TIMEDOUT.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 120L);
  if (!c.User.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, c.User.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, pass.c_str());
  }
  const std::string from = "<" + c.From + ">";
  curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(nullptr, curl_slist_free_all);
  std::string toHeader;
  for (const auto& to : c.To) {
    // The append returns the list's head, the same one once the list exists. Ownership is
    // therefore released for the call and taken back by reset; passing get() instead would make
    // reset free the list it had just been given.
    rcpt.reset(curl_slist_append(rcpt.release(), ("<" + to + ">").c_str()));
    toHeader += (toHeader.empty() ? "" : ", ") + to;
  }
  // curl keeps the pointer to a list and does not copy it, so rcpt, and headers below, must
  // outlive curl_easy_perform.
  curl_easy_setopt(e, CURLOPT_MAIL_RCPT, rcpt.get());

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& line : {"Date: " + dateHeader(), "From: Orvelo <" + c.From + ">",
                                  "To: " + toHeader, "Subject: " + encodedWord(m.Subject)}) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(e), curl_mime_free);
  // The text is the first part, so mail programs show it as the body; the files follow it.
  curl_mimepart* text = curl_mime_addpart(mime.get());
  curl_mime_data(text, m.Body.data(), m.Body.size());
  curl_mime_type(text, "text/plain; charset=UTF-8");
  // Keeps lines short and in ASCII for servers that take nothing else, and leaves most of the
  // Spanish text legible in the raw message.
  curl_mime_encoder(text, "quoted-printable");
  for (const auto& file : m.Attachments) {
    // A file the run did not write (no letters, no matches) is simply not attached.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    curl_mimepart* part = curl_mime_addpart(mime.get());
    const std::string path = base::pathText(file);
    if (curl_mime_filedata(part, path.c_str()) != CURLE_OK)
      return fail("no se pudo adjuntar " + path);
    curl_mime_filename(part, base::pathText(file.filename()).c_str());
    curl_mime_type(part, "text/csv; charset=UTF-8");
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());

  CURLcode rc = curl_easy_perform(e);
  long reply = 0;
  // Read after a failure too, since why needs it. It stays 0 when the server never answered.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply);
  if (rc != CURLE_OK) return fail(why(rc, reply, c));
  return {};
}

TestMail sendTestMail(const plan::Programa& stored, std::string_view body,
                      const std::function<std::string(std::string_view)>& protect,
                      const MailOptions& opts) {
  plan::Programa trial = stored;
  if (base::Error refused = plan::applyRequest(trial, body, protect)) return {refused, {}};
  // Set after the request is applied, so the card's own switch does not matter, and before
  // validate, so the settings are checked as active ones.
  trial.Mail.On = true;
  if (base::Error refused = plan::validate(trial)) return {refused, {}};
  // Here refused is empty and failed holds sendMail's result; both empty means the server took the
  // message.
  return {{}, sendMail(trial.Mail, testMessage(), opts)};
}

}  // namespace orvelo::notify
