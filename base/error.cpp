/*
 * Holds errors as shared, immutable nodes linked to their cause, so a copied or wrapped error
 * keeps its identity.
 */
#include "base/error.hpp"

namespace orvelo::base {

Error::Error(std::string text) : node_(std::make_shared<const Node>(Node{std::move(text), {}})) {}

Error Error::wrapping(std::string text, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(text), cause.node_}));
}

const std::string& Error::message() const {
  // Static, so that the reference returned for a success outlives the call.
  static const std::string empty;
  return node_ ? node_->text : empty;
}

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

bool errorIs(const Error& err, const Error& target) {
  if (!target.node_) return !err.node_;
  for (const Error::Node* n = err.node_.get(); n; n = n->cause.get()) {
    // Nodes are compared by address: two errors built separately from the same text do not match.
    if (n == target.node_.get()) return true;
  }
  return false;
}

Error wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += ": ";
  text += cause.message();
  return Error::wrapping(std::move(text), cause);
}

}  // namespace orvelo::base
