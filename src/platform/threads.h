#pragma once
// Why a thread could not be started, as a system error (system_error.h).

#include <system_error>

namespace pallimor::platform {

// The system error behind `failure`, thrown by std::thread or std::jthread.
// POSIX: the errno pthread_create gave (EAGAIN: no thread left). Windows:
// the threads library gives an errno there too, which is no Windows code;
// a thread is refused there only for want of memory or address space, so
// it is kNoMemory.
int ThreadStartError(const std::system_error& failure);

}  // namespace pallimor::platform
