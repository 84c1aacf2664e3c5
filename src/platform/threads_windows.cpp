/*
 * Answers every failed start with one fixed code, leaving the exception unread.
 */
#include "platform/threads.h"

#include "platform/system_error.h"

namespace pallimor::platform {

int ThreadStartError(const std::system_error&) { return kNoMemory; }

}  // namespace pallimor::platform
