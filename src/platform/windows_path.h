#pragma once
// Windows only: paths travel through the program as UTF-8, and every file
// call takes them in the wide form that WidePath makes, long paths included.

#if !defined(_WIN32)
#error "windows_path.h is for the Windows side of the platform layer"
#endif

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace pallimor::platform {

// The longest path the wide file calls take, in UTF-16 units with the NUL.
inline constexpr std::size_t kWidePathUnits = 32768;

class WidePath {
 public:
  // `utf8` as a wide path: slashes become backslashes; a path of more than
  // 259 characters is made absolute and given the "\\?\" prefix ("\\?\UNC\"
  // for a share), under which the system takes it as it stands. error() is
  // kInvalidName for bytes that are not UTF-8 (or a NUL inside), kNameTooLong
  // for a path past kWidePathUnits.
  explicit WidePath(std::string_view utf8);
  // `folder` (a WidePath already made, or a wide path of the same form)
  // with the UTF-8 `name` (or relative path) below it.
  WidePath(const WidePath& folder, std::string_view name);
  WidePath(std::wstring_view folder, std::string_view name);

  const wchar_t* c_str() const { return text_.data(); }
  std::size_t size() const { return size_; }
  int error() const { return error_; }  // 0 when the path was made

 private:
  void Join(std::wstring_view folder, std::string_view name);
  void Convert(std::size_t at, std::string_view utf8);
  void Finish();
  // Filled as far as size_ and its NUL; left unset past them, so that
  // making a path costs no clearing of 64 KiB.
  std::array<wchar_t, kWidePathUnits> text_;
  std::size_t size_ = 0;
  int error_ = 0;
};

// The last name of a UTF-8 path: what follows its last slash or backslash.
std::string_view LastName(std::string_view path);

// Whether `name` (one name, no folder) means a device in every folder:
// CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 (also with the superscript
// digits 1 to 3), CONIN$ and CONOUT$, in any case, alone or before an
// extension or spaces ("con.grp", "NUL .txt"). A file of such a name cannot
// be made: the system would open the device instead.
bool IsDeviceName(std::string_view name);

// `wide` as UTF-8 in `out` (no NUL added); the count of bytes, or 0 when it
// does not fit or is not valid UTF-16.
std::size_t ToUtf8(std::wstring_view wide, std::span<char> out);

}  // namespace pallimor::platform
