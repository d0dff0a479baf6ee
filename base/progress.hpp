// How a long step reports its progress without depending on who shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvelo::base {

// Receives each new phase text of a long step.
using Progress = std::function<void(const std::string&)>;

// How a step that runs inside the download job reports into the job status without
// depending on the job: the job fills it with status changes.
struct Reporter {
  Progress progress;                                     // sets the phase
  std::function<void(int64_t total, int64_t done)> add;  // adds to Total and Done
  std::function<void(const std::string&)> log;           // puts a log line first
};

}  // namespace orvelo::base
