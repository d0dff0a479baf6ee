// Stands in for a newly installed Orvelo: started after an update, it cleans up the copy it
// replaced and reports what it saw in "arranque.txt" beside itself.
#include "tests/update/probe/start_report.hpp"

int main(int argc, char** argv) {
  orvelo::testing::reportStart(argc, argv);
  return 0;
}
