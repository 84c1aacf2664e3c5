#pragma once
// Filling the pending list from the program's arguments, and the program's
// own folder.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "jobs/pending_list.h"

namespace pallimor {

// The entry's arguments after the program name, each one entry as it stands
// (the shell has split and unquoted them already, and Qt has taken its own
// options out), except a folder, whose archives are found as in a dropped
// folder (AppendFolder). The list is emptied first.
AppendTally AppendArguments(std::span<const char* const> argumentsAfterProgramName, PendingList& list);

// The path up to and including its last '/', '\' or ':'; empty when it has
// none.
std::string ProgramDirectory(std::string_view executablePath);

// ProgramDirectory of this process's executable (platform::ExecutablePath);
// empty when it cannot be read.
std::string ReadProgramDirectory();

}  // namespace pallimor
