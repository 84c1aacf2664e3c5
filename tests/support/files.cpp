/*
 * Reads, writes and lists files for the tests, with paths held as UTF-8 strings. Paths pass
 * through FsPath on the way to the file system, and listed names come back through Utf8, so names
 * outside ASCII survive on either system. A failed write throws, while a file or folder that
 * cannot be opened reads as empty.
 */
#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pallimor::testkit {

namespace fs = std::filesystem;

fs::path FsPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string ImageFileName(std::string_view base, std::size_t number, std::string_view extension) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string name(base);
  // Two upper-case hex digits: 26 gives "1A", and 256 wraps round to "00".
  name += kDigits[number / 16 % 16];
  name += kDigits[number % 16];
  name += extension;
  return name;
}

// Reads in blocks, not a character at a time through an iterator: the
// tests read thousands of files, and under AddressSanitizer a character at a
// time took most of a test's time.
Bytes ReadFile(const std::string& path) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::ifstream in(FsPath(path), std::ios::binary);
  Bytes bytes;
  std::size_t used = 0;
  // A file that did not open skips the loop and gives no bytes. The last, short read sets the fail
  // state, but gcount still counts what it delivered.
  while (in) {
    bytes.resize(used + kBlock);
    in.read(reinterpret_cast<char*>(bytes.data() + used), static_cast<std::streamsize>(kBlock));
    used += static_cast<std::size_t>(in.gcount());
  }
  bytes.resize(used);
  return bytes;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also sees errors that appear only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

FileMap FilesIn(const std::string& folder) {
  FileMap files;
  // With an error code, a missing folder gives an empty range instead of an exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(FsPath(folder), error)) {
    if (entry.is_regular_file()) files[Utf8(entry.path().filename())] = ReadFile(Utf8(entry.path()));
  }
  return files;
}

std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(FsPath(folder), error)) {
    const std::string name = Utf8(entry.path().filename());
    // Folders count here too, unlike in FilesIn.
    if (name.starts_with('.')) names.push_back(name);
  }
  return names;
}

}  // namespace pallimor::testkit
