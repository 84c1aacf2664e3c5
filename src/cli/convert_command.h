#pragma once
// grpconv's conversion: every archive named or found, with N workers.

#include <stop_token>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/options.h"

namespace pallimor::cli {

// kExitSuccess when everything converted, kExitFailure when anything failed,
// kExitInterrupted when stopped.
int RunConvert(const ConvertSettings& settings, Console& console, std::stop_token stop = {});

}  // namespace pallimor::cli
