#pragma once
// The archive's base name: the file name after the last '\', ':' or '/',
// upper-cased byte by byte (exactly a-z) up to its first full stop. Works on
// bytes, also inside double-byte characters.

#include <string>
#include <string_view>


namespace pallimor {

std::string BaseName(std::string_view path);

}  // namespace pallimor
