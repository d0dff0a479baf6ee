// A small JSON writer whose output matches the fixed formats of the program: members in
// the order written, <, > and & as \u003c, \u003e, \u0026, invalid UTF-8 as \ufffd,
// compact or indented by two spaces with empty containers written as {} and [].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvelo::base {

// A JSON string literal, quotes included.
std::string jsonQuote(std::string_view s);

class JsonWriter {
 public:
  enum class Style { Compact, Indented };
  explicit JsonWriter(Style style = Style::Compact) : style_(style) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b);
  JsonWriter& value(int64_t n);
  JsonWriter& value(int n) { return value(static_cast<int64_t>(n)); }
  JsonWriter& null();
  // A list of texts; an empty list is written as null.
  JsonWriter& stringsOrNull(const std::vector<std::string>& list);

  const std::string& str() const { return out_; }

 private:
  void beforeValue();
  void newline(size_t depth);
  struct Level {
    bool object;
    size_t count;
  };
  Style style_;
  std::string out_;
  std::vector<Level> stack_;
  bool afterKey_ = false;
};

}  // namespace orvelo::base
