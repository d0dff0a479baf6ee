/*
 * Replaces the texts pair by pair, so a later pair also sees what earlier ones put in.
 */
#include "app/page_texts.hpp"

namespace orvelo::app {

std::string platformPage(std::string_view html) {
  std::string page(html);
  for (const auto& [from, to] : platformTexts()) {
    // The search resumes after the inserted text, so a replacement containing its own original
    // cannot loop.
    for (size_t at = page.find(from); at != std::string::npos;
         at = page.find(from, at + to.size())) {
      page.replace(at, from.size(), to);
    }
  }
  return page;
}

}  // namespace orvelo::app
