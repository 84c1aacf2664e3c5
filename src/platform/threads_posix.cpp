/*
 * Passes on the exception's code value unchanged, whatever its category.
 */
#include "platform/threads.h"

namespace pallimor::platform {

int ThreadStartError(const std::system_error& failure) { return failure.code().value(); }

}  // namespace pallimor::platform
