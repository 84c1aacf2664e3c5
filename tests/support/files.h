#pragma once
// Whole files in and out, and what a folder holds.

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive_builder.h"

namespace pallimor::testkit {

using FileMap = std::map<std::string, Bytes>;  // name in a folder -> contents

// A UTF-8 path as std::filesystem takes it on every system (a plain
// std::string would be read in Windows' ANSI code page), and back.
std::filesystem::path FsPath(std::string_view utf8);
std::string Utf8(const std::filesystem::path& path);

// The file's bytes; empty when it cannot be read.
Bytes ReadFile(const std::string& path);
// The bytes as a string, to compare with a text.
std::string Text(std::span<const std::uint8_t> bytes);
// Makes or replaces the file; throws when it cannot be written.
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, std::string_view bytes);

// The name of the file that image `number` of an archive of base name
// `base` becomes: the number in two hexadecimal digits, upper case, then
// `extension` (ImageFileName("FACE01", 10, ".BMP") is "FACE010A.BMP").
std::string ImageFileName(std::string_view base, std::size_t number, std::string_view extension);

// Every regular file directly in `folder`, by name.
FileMap FilesIn(const std::string& folder);
// Names directly in `folder` that start with '.': left-over temporaries.
std::vector<std::string> HiddenNames(const std::string& folder);

}  // namespace pallimor::testkit
