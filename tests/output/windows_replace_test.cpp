// Windows only: replacing a file as Windows keeps files. A read-only target,
// a target another program holds open, device names such as CON where a
// file name belongs, and targets named with a drive letter, "\\?\" and
// Japanese names.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/problem.h"
#include "output/replace_file.h"
#include "output_test_support.h"
#include "platform/system_error.h"
#include "platform/windows_path.h"
#include "support/files.h"
#include "support/system.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::ReadFile;
using testkit::ScratchFolder;
using testkit::WriteFile;

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(platform::WidePath(path).c_str()); }

ReplaceResult Replace(const std::string& target, const Bytes& bytes) {
  FileReplacer replacer;
  return replacer.Replace(target.c_str(), bytes, {});
}

TEST(WindowsReplaceTest, AReadOnlyFileIsReplacedAndStaysReadOnly) {
  ScratchFolder folder;
  const std::string target = folder / "FACE0100.BMP";
  WriteFile(target, "older contents");
  ASSERT_TRUE(::SetFileAttributesW(platform::WidePath(target).c_str(), FILE_ATTRIBUTE_READONLY));

  const ReplaceResult result = Replace(target, Bytes(300, 7));

  EXPECT_EQ(result.outcome, ReplaceOutcome::kReplaced) << result.error;
  EXPECT_EQ(ReadFile(target), Bytes(300, 7));
  EXPECT_NE(AttributesOf(target) & FILE_ATTRIBUTE_READONLY, 0u) << "still read-only";
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"FACE0100.BMP"}) << "no temporary left";
}

// Windows cannot rename over a file that is open without sharing its
// deletion: the write fails with the system's reason, the file stays whole
// and the temporary goes. Once the other program lets go, it is replaced.
TEST(WindowsReplaceTest, AFileOpenInAnotherProgramIsKeptWholeAndNoTemporaryStays) {
  ScratchFolder folder;
  const std::string target = folder / "FACE0100.BMP";
  WriteFile(target, "older contents");
  {
    // As an editor or a viewer may hold it: sharing reading and writing,
    // not its deletion.
    const testkit::HeldFile viewer(target);
    ASSERT_TRUE(viewer.held());

    const ReplaceResult result = Replace(target, Bytes(300, 7));

    EXPECT_EQ(result.outcome, ReplaceOutcome::kFailed);
    EXPECT_NE(result.error, 0);
    EXPECT_FALSE(SystemReason(result.error).empty());
    EXPECT_EQ(testkit::Text(ReadFile(target)), "older contents");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"FACE0100.BMP"}) << "no temporary left";
  }
  EXPECT_EQ(Replace(target, Bytes(300, 7)).outcome, ReplaceOutcome::kReplaced);
  EXPECT_EQ(ReadFile(target), Bytes(300, 7));
}

// A device name is refused before anything is made: "CON.BMP" would write
// to the console, "NUL" nowhere.
TEST(WindowsReplaceTest, DeviceNamesAreRefusedAsFileNames) {
  ScratchFolder folder;
  for (const char* name : {"CON.BMP", "con", "NUL.PNG", "AUX.BMP", "PRN", "COM1.BMP", "lpt9.png", "CON .BMP"}) {
    const ReplaceResult result = Replace(folder / name, Bytes(20, 1));
    EXPECT_EQ(result.outcome, ReplaceOutcome::kFailed) << name;
    EXPECT_EQ(result.error, platform::kInvalidName) << name;
  }
  // Names that only begin like one are names like any other.
  for (const char* name : {"CON00.BMP", "COM10.BMP", "NULL.PNG", "AUXILIARY.BMP"}) {
    EXPECT_EQ(Replace(folder / name, Bytes(20, 1)).outcome, ReplaceOutcome::kReplaced) << name;
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"AUXILIARY.BMP", "COM10.BMP", "CON00.BMP", "NULL.PNG"}));
}

// The same file named with back or forward slashes, the "\\?\" prefix, or
// through a Japanese folder and name.
TEST(WindowsReplaceTest, TargetsInEveryFormOfPath) {
  ScratchFolder folder;
  folder.AddFolder("資料フォルダ");
  std::string backslashed = folder / "B.BMP";
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  std::string slashed = folder / "S.BMP";
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  const std::vector<std::string> targets = {backslashed, slashed, "\\\\?\\" + backslashed.substr(0, backslashed.size() - 5) + "P.BMP",
                                            folder / "資料フォルダ/画像ファイルＡＢＣ00.BMP"};
  for (const std::string& target : targets) {
    EXPECT_EQ(Replace(target, Bytes(40, 3)).outcome, ReplaceOutcome::kReplaced) << target;
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"B.BMP", "P.BMP", "S.BMP", "資料フォルダ"}));
  EXPECT_EQ(ReadFile(folder / "資料フォルダ/画像ファイルＡＢＣ00.BMP"), Bytes(40, 3));
}

}  // namespace
}  // namespace pallimor
