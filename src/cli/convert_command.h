#pragma once
// grpconv's conversion: every archive named or found, with N workers.

#include <stop_token>

#include "cli/console.h"
#include "cli/options.h"

namespace pallimor::cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitInterrupted = 130;

// 0 when everything converted, 1 when anything failed, 130 when stopped.
int RunConvert(const ConvertSettings& settings, Console& console, std::stop_token stop = {});

}  // namespace pallimor::cli
