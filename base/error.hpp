// Errors as values. An empty Error is success; a failed one carries its whole text and,
// when it wraps another error, that cause. Sentinels are process-wide Error values that
// callers recognise with errorIs(), which compares identity through every wrap.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orvelo::base {

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string text);

  // An error whose text is `text` (already holding the cause's text where wanted)
  // and that keeps `cause` reachable for errorIs().
  static Error wrapping(std::string text, const Error& cause);

  bool ok() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  // The full text; empty for success.
  const std::string& message() const;
  // The wrapped error, or success when there is none.
  Error cause() const;

  friend bool errorIs(const Error& err, const Error& target);

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// True when `err` is `target` or wraps it at any depth. Comparing two successes is true.
bool errorIs(const Error& err, const Error& target);

// prefix + ": " + cause's text, with the cause kept.
Error wrap(std::string_view prefix, const Error& cause);

// Marks a failure the program ignores on purpose (housekeeping writes and the like).
inline void ignoreError(const Error&) {}

// A value with the error of the operation that produced it; partial values may travel
// with a failure where the operation says so.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

}  // namespace orvelo::base
