// What the registration tests share: a working-week plan and a plain substring check.
#pragma once

#include <string>

#include "plan/plan.hpp"

namespace orvelo::schedule::test {

inline plan::Programa workdays() {
  plan::Programa p;
  p.On = true;
  p.Times = {"09:00", "15:30"};
  p.Days = {1, 2, 3, 4, 5};
  return p;
}

inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace orvelo::schedule::test
