/*
 * Turns a request's body into one parsed JSON document and sends back JSON or plain text. Body
 * parses once, on construction; its readers look members up in that document and hand out copies.
 */
#include "app/answers.hpp"

#include "base/json_read.hpp"

namespace orvelo::app {

void jsonOut(httplib::Response& res, const base::JsonWriter& w) {
  res.status = 200;
  res.set_content(w.str() + "\n", "application/json");
}

void okOut(httplib::Response& res) {
  base::JsonWriter w;
  w.beginObject().key("ok").value(true).endObject();
  jsonOut(res, w);
}

void httpError(httplib::Response& res, int code, std::string_view msg) {
  res.status = code;
  // Keeps the browser from sniffing the message as some other type, such as HTML.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(msg) + "\n", "text/plain; charset=utf-8");
}

Body::Body(const httplib::Request& req) : doc(base::parseJson(req.body)) {}

std::string Body::text(std::string_view name) const {
  const nlohmann::json* m = base::member(doc, name);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

bool Body::flag(std::string_view name) const {
  const nlohmann::json* m = base::member(doc, name);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

std::vector<std::string> Body::texts(std::string_view name) const {
  std::vector<std::string> out;
  const nlohmann::json* m = base::member(doc, name);
  if (m == nullptr || !m->is_array()) return out;
  // Positions are kept: ["a", 3, "b"] gives "a", "", "b".
  for (const auto& e : *m) out.push_back(e.is_string() ? e.get<std::string>() : std::string());
  return out;
}

std::optional<int64_t> Body::number(std::string_view name, std::optional<int64_t> fallback) const {
  const nlohmann::json* m = base::member(doc, name);
  if (m == nullptr) return fallback;
  if (m->is_number_integer()) return m->get<int64_t>();
  return std::nullopt;
}

}  // namespace orvelo::app
