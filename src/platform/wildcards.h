#pragma once
// Wildcards in the last name of a path on the command line, which Windows
// programs expand themselves (neither cmd.exe nor PowerShell does it for
// them, as a POSIX shell does): "*" stands for any run of characters, "?"
// for exactly one character (one UTF-8 sequence, whatever its length).
// Letters a to z match in either case, as Windows names do; bytes from 0x80
// up match only themselves, as in the base-name rule.

#include <string_view>

namespace pallimor::platform {

// Whether `name` holds "*" or "?".
bool HasWildcard(std::string_view name);

// Whether `name` (UTF-8) matches `pattern`. A name that begins with "." is
// matched only by a pattern that begins with ".", as a folder search leaves
// such names out; "." and ".." themselves never match.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace pallimor::platform
