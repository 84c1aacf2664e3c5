#pragma once
// The exit statuses of every grpconv command. A command that a stop signal
// ended returns kExitInterrupted; main turns that into 128 + the number of
// the signal that came first, as a shell reports a program the signal ended.

namespace pallimor::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;      // something was not done; each failure has its message
inline constexpr int kExitUsage = 2;        // the command line is wrong; nothing was done
inline constexpr int kExitInterrupted = 130;

}  // namespace pallimor::cli
