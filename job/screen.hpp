// Screening an account against its customer file, keeping the outcome for the page. Part
// of the job; job.hpp is its front header.
#pragma once

#include <string>

#include "screening/screening.hpp"

namespace orvelo::store {
class Store;
}  // namespace orvelo::store

namespace orvelo::job {

// screening::screenAccount, with its result recorded in the account as its last screening
// (without its match list, which only the run's report needs) and saved with the settings.
// Nothing is recorded when the account is gone or names another customer file by the end:
// the result would speak of a file the account no longer has.
screening::ScreenResult screenAndRecord(store::Store& store, const std::string& accountID,
                                        const screening::ScreenInput& in);

}  // namespace orvelo::job
