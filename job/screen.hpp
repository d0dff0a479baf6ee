// Screening an account against its customer file, keeping the outcome for the page. Part
// of the job; job.hpp is its front header.
#pragma once

#include <string>

#include "screening/screening.hpp"

namespace orvelo::job {

// screening::screenAccount, with its result kept as the account's last screening (without
// its match list, which only the run's report needs).
screening::ScreenResult screenAndRecord(const std::string& accountID,
                                        const screening::ScreenInput& in);

}  // namespace orvelo::job
