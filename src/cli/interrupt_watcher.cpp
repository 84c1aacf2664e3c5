#include "cli/interrupt_watcher.h"

#include "output/replace_file.h"

namespace pallimor::cli {

void InterruptWatcher::FirstRequest(int status) {
  first_ = status;
  stop_.request_stop();
}

// Ends the wait for the jobs to reach their safe points; what they were
// writing goes first.
void InterruptWatcher::BeforeExit() { RemoveTemporariesBeforeExit(); }

}  // namespace pallimor::cli
