/*
 * Both answers come from access(), which judges by the real, not effective, user ID.
 */
#include <unistd.h>

#include "platform/path_access.h"

namespace pallimor::platform {

bool PathExists(const char* path) { return ::access(path, F_OK) == 0; }

bool MayWriteInFolder(const char* folder) { return ::access(folder, W_OK | X_OK) == 0; }

}  // namespace pallimor::platform
