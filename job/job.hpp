// The download job: for each selected account it signs in to the portal, lists the notices
// since a start date, brings their documents into the destination tree, unpacks archives,
// optionally extracts the letters' data (reading them while the documents still arrive) and
// screens the account's customers against them, and leaves a download log. It reports
// through the job status, and at the end tells the officer by notification
// and e-mail as the plan says.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "job/layout.hpp"
#include "job/status.hpp"
#include "notify/notify.hpp"
#include "screening/screening.hpp"

namespace orvelo::store {
class Store;
struct Account;
}  // namespace orvelo::store

namespace orvelo::job {

// What the page asks for in one run, passed on unvalidated.
struct RunRequest {
  std::vector<std::string> IDs;  // account identifiers, in the order the page sent them
  std::string Mode;              // "nuevos" skips the known notices; any other mode lists all
  std::string Since;             // YYYY-MM-DD, or empty for each account's own start date
  bool Extract = false;          // also read the letters and write the extracts
  bool Scheduled = false;        // started by the system's scheduler (--programada)
};

// Runs the whole job on the calling thread and returns when it is finished. The caller has
// already put a fresh status in place (freshStatus(), under statusMu); on return Result and
// Error are set, Running is false and Phase empty. `portalBase` is the portal address the
// process settled on at start. Reads and updates the store in short steps, never within a
// change of the status.
void runJob(store::Store& store, const std::string& portalBase, const RunRequest& request);

// How the end of a run tells the officer (notify::afterRun), for tests and tools. By
// default passwords open with store::decryptPass, a click on the notification starts the
// program (which opens the page) and a skipped notification's line goes to the job log.
void setAfterRun(notify::AfterRun hooks);

// Screens one account against its customer file now («Cruzar ahora»), outside any job: it
// reads the accumulated extract and the customer file and writes only its own
// «Coincidencias» file, so it may run beside a job. The error is a Spanish text for the page
// (unknown account, no customer file); a file that cannot be read is the result's problem,
// recorded like any screening.
base::Result<screening::ScreenResult> screenNow(store::Store& store, const std::string& accountID);

// The file «Abrir coincidencias» opens for an account: the workbook of its last screening,
// or that screening's CSV when there is no workbook. The error is the Spanish text for the
// page (unknown account, no matches file yet, a file gone since).
base::Result<std::filesystem::path> matchesFile(const store::Store& store,
                                                const std::string& accountID);

// Stops the screenings under way (on demand or in a run) after the block they are reading;
// they write nothing and leave the account's last screening as it was.
void stopScreenings();

// The account's last screening (after a run or on demand, in this process or an earlier one),
// without its match list and its count of customers, or nothing when none was recorded since
// the customer file was last set.
std::optional<screening::ScreenResult> lastScreening(const store::Account& account);

// Starts runJob on a background thread of its own and returns at once. `store` must outlive
// the job (the process-wide store does).
void startJob(store::Store& store, std::string portalBase, RunRequest request);

// Starts a run unless one is going: puts a fresh status in place and starts the job, or
// answers the Spanish reason it did not ("Ya hay una descarga en curso"). A run from the page
// also keeps its extraction choice in the settings.
std::string startRun(store::Store& store, std::string portalBase, RunRequest request);

// The scheduled run: the plan's accounts and extraction, unless the plan is off or a run is
// going (the Spanish reason then). Used by POST /api/programada and the --programada start.
std::string startScheduledRun(store::Store& store, std::string portalBase);

// The date a run without a since date searches from, YYYY-MM-DD: LastRun minus 3 days when
// LastRun is an ISO date, else today's local date minus 7 days.
std::string defaultSince(const store::Account& account);

}  // namespace orvelo::job
