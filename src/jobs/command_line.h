#pragma once
// Filling the pending list from the program's arguments, and the program's
// own folder.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "jobs/pending_list.h"

namespace pallimor {

// The raw command line of the Windows entry, program name first. The program
// name is skipped (up to its closing quote when quoted, otherwise up to the
// first space); then each argument is a quoted run (without its quotes, up to
// the next quote or the end) or an unquoted run up to the next space. Only
// the space byte separates: a tab is an ordinary byte, a quote inside an
// unquoted argument is kept, "" gives an empty entry and "a"b gives a and b.
// The list is emptied first.
AppendTally ParseCommandLine(std::string_view rawCommandLine, PendingList& list);

// The entry's arguments after the program name, each one entry as it stands
// (the shell has split and unquoted them already). The list is emptied first.
AppendTally AppendArguments(std::span<const char* const> argumentsAfterProgramName, PendingList& list);

// The path up to and including its last '/', '\' or ':'; empty when it has
// none.
std::string ProgramDirectory(std::string_view executablePath);

// ProgramDirectory of this process's executable (/proc/self/exe); empty when
// it cannot be read.
std::string ReadProgramDirectory();

}  // namespace pallimor
