#include "app/routes.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "job/status.hpp"

namespace orvelo::app {
namespace {

using base::JsonWriter;
using Handler = httplib::Server::Handler;

// Compact JSON followed by a line feed, the form every API answer takes.
void jsonOut(httplib::Response& res, const JsonWriter& w) {
  res.status = 200;
  res.set_content(w.str() + "\n", "application/json");
}

void okOut(httplib::Response& res) {
  JsonWriter w;
  w.beginObject().key("ok").value(true).endObject();
  jsonOut(res, w);
}

// The API routes do not look at the method, so each is registered for every one a browser
// or a script may send.
void anyMethod(httplib::Server& svr, const std::string& pattern, const Handler& h) {
  svr.Get(pattern, h);
  svr.Post(pattern, h);
  svr.Put(pattern, h);
  svr.Delete(pattern, h);
  svr.Patch(pattern, h);
  svr.Options(pattern, h);
}

void writeStatus(JsonWriter& w, const job::Status& s) {
  w.key("running").value(s.Running);
  w.key("phase").value(s.Phase);
  w.key("done").value(s.Done);
  w.key("total").value(s.Total);
  w.key("log").stringsOrNull(s.Log);
  w.key("result").value(s.Result);
  w.key("error").value(s.Error);
  w.key("down").value(s.Down);
}

}  // namespace

void routes(httplib::Server& svr, store::Store& st, RouteOptions opts) {
  (void)st;
  anyMethod(svr, "/api/version", [](const httplib::Request&, httplib::Response& res) {
    JsonWriter w;
    w.beginObject().key("version").value(appVersion).endObject();
    jsonOut(res, w);
  });

  anyMethod(svr, "/api/quit",
            [exitFn = opts.exit](const httplib::Request&, httplib::Response& res) {
              okOut(res);
              // The delay lets the answer reach the instance that asked us to go.
              std::thread([exitFn] {
                base::sleepFor(std::chrono::milliseconds(300));
                exitFn();
              }).detach();
            });

  anyMethod(svr, "/api/status", [](const httplib::Request&, httplib::Response& res) {
    job::Status s;
    {
      std::lock_guard lock(job::statusMu);
      job::lastPoll = base::now();
      s = job::status;
    }
    JsonWriter w;
    w.beginObject();
    writeStatus(w, s);
    w.key("version").value(appVersion);
    w.endObject();
    jsonOut(res, w);
  });
}

}  // namespace orvelo::app
