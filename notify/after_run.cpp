#include <thread>

#include "notify/notify.hpp"

namespace orvelo::notify {

std::vector<std::string> afterRun(const RunReport& r, const plan::Programa& p,
                                  const AfterRun& hooks) {
  std::vector<std::string> problems;
  if (!worthTelling(r)) return problems;
  if (p.Mail.On) {
    if (base::Error err = sendMail(p.Mail, reportMessage(r, p.Mail.Attach), hooks.mail))
      problems.push_back("Correo: " + err.message());
  }
  if (!r.Scheduled && !p.NotifyManual) return problems;
  // The notification counts the failed e-mail too, so the officer looks at the page.
  RunReport told = r;
  told.Problems.insert(told.Problems.end(), problems.begin(), problems.end());
  std::thread([title = summary(told), body = r.Result, desktop = hooks.desktop] {
    showDesktop(title, body, desktop);
  }).detach();
  return problems;
}

}  // namespace orvelo::notify
