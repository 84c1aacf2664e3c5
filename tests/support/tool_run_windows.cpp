#include "support/tool_run.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/windows_path.h"
#include "support/system.h"

namespace pallimor::testkit {

namespace {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

std::string Reason(std::string_view what) { return std::string(what) + ": Windows error " + std::to_string(::GetLastError()); }

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote (and before the closing one) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// A file the child writes into and this process reads back, removed when
// the last handle to it closes.
HANDLE ScratchFile(const SECURITY_ATTRIBUTES& inherited) {
  static unsigned counter = 0;
  const std::string path = TemporaryDirectory() + "grpconv-output-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(++counter);
  return ::CreateFileW(platform::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, const_cast<SECURITY_ATTRIBUTES*>(&inherited),
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// grpconv.exe ends its lines as Windows text does, "\r\n"; the tests
// compare lines, so they get them as on POSIX.
std::string WithoutCarriageReturns(std::string text) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    text[kept++] = text[k];
  }
  text.resize(kept);
  return text;
}

std::string ReadAll(HANDLE file) {
  std::string text;
  ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::array<char, 4096> chunk{};
  DWORD got = 0;
  while (::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0) {
    text.append(chunk.data(), got);
  }
  return text;
}

// This process's environment with `added` on top, as CreateProcessW takes it.
std::wstring Environment(const std::vector<std::string>& added) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    block.append(entry).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(strings);
  for (const std::string& variable : added) block.append(Wide(variable)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// One start of grpconv.exe, its streams in scratch files.
ToolRun RunOnce(wchar_t* program, std::wstring line, const ChildSetup& setup) {
  ToolRun run;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE out = ScratchFile(inherited);
  const HANDLE err = ScratchFile(inherited);
  const HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
    run.notStarted = Reason("no file for grpconv's output");
  } else {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring environment = Environment(setup.environment);
    const std::wstring folder = Wide(setup.workingFolder);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      run.notStarted = Reason("cannot start grpconv.exe");
    } else {
      // A run that hangs fails its test instead of holding up the suite.
      const bool ended = ::WaitForSingleObject(process.hProcess, setup.longestRunMs) == WAIT_OBJECT_0;
      if (!ended) ::TerminateProcess(process.hProcess, 1);
      DWORD code = 0;
      ::GetExitCodeProcess(process.hProcess, &code);
      run.exitCode = ended ? static_cast<int>(code) : -1;
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      run.out = WithoutCarriageReturns(ReadAll(out));
      run.err = WithoutCarriageReturns(ReadAll(err));
      if (!ended) run.err += "(grpconv.exe had not ended after " + std::to_string(setup.longestRunMs / 1000) + " s: ended by the test)\n";
    }
  }
  for (const HANDLE handle : {out, err, input}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  return run;
}

// Whether Wine, not grpconv.exe, failed the run: the process could not be
// created, or it ended with status -1 having written nothing. grpconv ends
// with 0, 1, 2 or 130, and with a message for every failure; a crash of its
// own ends with an exception code (0xC0000005 ...), never -1. Under Wine a
// process now and then fails so as it starts (seen once in a full run of
// the tests, the same run passing before and after).
bool WineFailedTheStart(const ToolRun& run) {
  if (!run.notStarted.empty()) return true;
  return run.exitCode == -1 && run.out.empty() && run.err.empty();
}

}  // namespace

ToolRun RunGrpconv(const std::vector<std::string>& args, const ChildSetup& setup) {
  // The build gives grpconv.exe by its path on the build machine; under Wine
  // that is a path on the current drive.
  std::array<wchar_t, MAX_PATH * 4> program{};
  if (::GetFullPathNameW(platform::WidePath(PALLIMOR_GRPCONV).c_str(), static_cast<DWORD>(program.size()),
                         program.data(), nullptr) == 0) {
    ToolRun run;
    run.notStarted = Reason("cannot find grpconv.exe");
    return run;
  }
  std::wstring line;
  AppendQuoted(line, program.data());
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  // A start that Wine failed is tried again, three times at the most: a
  // grpconv.exe that fails of itself fails every time, with its message.
  ToolRun run;
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    run = RunOnce(program.data(), line, setup);
    if (!WineFailedTheStart(run)) return run;
    std::printf("note: grpconv.exe did not start (%s; attempt %d of %d)%s\n",
                run.notStarted.empty() ? "status -1 and no output" : run.notStarted.c_str(), attempt, kAttempts,
                attempt < kAttempts ? ": tried again" : "");
    ::Sleep(200);
  }
  // Said where a test that looks only at the status shows the output.
  if (!run.notStarted.empty()) run.err += "(" + run.notStarted + ")\n";
  return run;
}

}  // namespace pallimor::testkit
