/*
 * Maps who already holds the program to what a scheduled launch should do, and carries the request
 * for a run to a local instance over HTTP.
 */
#include <httplib.h>

#include "schedule/schedule.hpp"

namespace orvelo::schedule {

Start programadaStart(Holder holder) {
  switch (holder) {
    case Holder::SameVersion:
      return Start::AskToRun;
    case Holder::OtherVersion:
      return Start::HandOver;
    case Holder::None:
      break;
  }
  return Start::Serve;
}

base::Error askToRun(int port, const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Client c("127.0.0.1", port);
  // Two seconds for each phase, so an instance that accepts the connection and then stays silent
  // does not hold up the scheduled launch.
  c.set_connection_timeout(2, 0);
  c.set_read_timeout(2, 0);
  c.set_write_timeout(2, 0);
  httplib::Headers h(headers.begin(), headers.end());
  // An empty result means no HTTP response arrived; a response with an unexpected status gets its
  // own message below.
  auto res = c.Post("/api/programada", h, "", "application/json");
  if (!res)
    return base::Error("no se pudo pedir la descarga programada a Orvelo: " +
                       httplib::to_string(res.error()));
  // 409: a run is already going, and it stands for the scheduled one.
  if (res->status == 200 || res->status == 409) return {};
  return base::Error("no se pudo pedir la descarga programada a Orvelo: respuesta " +
                     std::to_string(res->status));
}

}  // namespace orvelo::schedule
