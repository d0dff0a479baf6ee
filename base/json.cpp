/*
 * Builds JSON text by appending to one output string, with a stack of open containers deciding
 * commas and indentation. Keys and values pass through beforeValue, which writes the separators
 * due, and texts then go through jsonQuote. A key sets a flag that lets its value follow the colon
 * directly. Calls must nest as the JSON does, since nothing here checks their order.
 */
#include "base/json.hpp"

#include "base/text.hpp"

namespace orvelo::base {

std::string jsonQuote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    // decodeRune reports a bad byte as kReplacement with length 1; a real U+FFFD takes three
    // bytes, so the length tells them apart.
    bool invalid = r.len == 1 && r.cp == kReplacement;
    i += r.len;
    if (invalid) {
      out += "\\ufffd";
      continue;
    }
    char32_t c = r.cp;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else if (c == 0x2028 || c == 0x2029) {
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      appendRune(out, c);
    }
  }
  out += '"';
  return out;
}

void JsonWriter::newline(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::beforeValue() {
  // The key already wrote the comma and counted the member, so its value adds neither.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.count++ > 0) out_ += ',';
  if (style_ == Style::Indented) newline(stack_.size());
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  // Pushed after beforeValue, so that the container counts as an item of its parent.
  stack_.push_back({true, 0});
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back({false, 0});
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  // Needs an open container. The level is popped before newline so that the brace lines up with
  // the parent's depth.
  bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any && style_ == Style::Indented) newline(stack_.size());
  out_ += '}';
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any && style_ == Style::Indented) newline(stack_.size());
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  out_ += jsonQuote(name);
  out_ += style_ == Style::Indented ? ": " : ":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view s) {
  beforeValue();
  out_ += jsonQuote(s);
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(int64_t n) {
  beforeValue();
  out_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::stringsOrNull(const std::vector<std::string>& list) {
  if (list.empty()) return null();
  beginArray();
  for (const auto& s : list) value(s);
  return endArray();
}

}  // namespace orvelo::base
