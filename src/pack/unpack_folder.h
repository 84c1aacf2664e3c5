#pragma once
// Whether unpacking may write into an archive's folder (DIR/BASE/): a
// missing or empty folder takes it; one that holds anything would lose it,
// which only `force` allows (grpconv's --force, the desktop program's
// question). Checked before the first image is written.

#include <optional>
#include <string>

#include "pack/pack_failure.h"

namespace pallimor::pack {

// Refused with kWouldReplace, the message naming the folder and the first
// of its names (in byte order) with a count of the others, when `folder`
// holds anything and `force` is false; kReadFailed when it cannot be listed.
// `replaces` tells whether anything was there.
std::optional<PackFailure> CheckUnpackFolder(const std::string& folder, bool force, bool& replaces);

// Whether `text` is valid UTF-8 (names that are not are kept as bytes in the
// manifest).
bool IsUtf8(std::string_view text);

}  // namespace pallimor::pack
