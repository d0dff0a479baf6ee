// Shared by the fuzz targets that hold the hand-written scanners to the patterns they stand
// in for: any difference in matches or groups stops the run.
#pragma once

#include <cstddef>
#include <vector>

#include "portal/scrape.hpp"

inline void sameMatches(const std::vector<orvelo::portal::Match>& a,
                        const std::vector<orvelo::portal::Match>& b) {
  if (a.size() != b.size()) __builtin_trap();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].count != b[i].count) __builtin_trap();
    for (size_t g = 0; g < a[i].count; ++g) {
      if (a[i].groups[g] != b[i].groups[g]) __builtin_trap();
    }
  }
}
