#include <windows.h>

#include <atomic>

#include "platform/termination_requests.h"

namespace pallimor::platform {

namespace {

// The system's console handler and the session window have no context of
// their own: the one watch of the process, set before either is added and
// cleared after both go.
std::atomic<bool> waiting{false};
std::atomic<bool> sessionEnding{false};
std::atomic<std::function<void()>*> wakeWatch{nullptr};

void Request() {
  waiting = true;
  std::function<void()>* const wake = wakeWatch.load();
  if (wake != nullptr && *wake) (*wake)();
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  Request();
  // The system ends the process as soon as the handler returns from a
  // console's closing: it waits here while the program closes its window
  // and ends (the system allows it a few seconds).
  if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

// A program of the GUI subsystem has no console: a logoff or a shutdown
// reaches it as WM_QUERYENDSESSION and then WM_ENDSESSION, sent to each of
// its top-level windows, and the system may end the process once every one
// has answered WM_ENDSESSION. This hidden window, on a thread of its own,
// answers it only when the process ends: the program meanwhile closes its
// window and ends as its Exit command does, removing any temporary (the
// system allows it a few seconds).
LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) {
        sessionEnding = true;
        Request();
        ::Sleep(INFINITE);
      }
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

constexpr wchar_t kSessionWindowClass[] = L"PallimorSessionEnd";

struct SessionStart {
  HANDLE ready;
  HWND window = nullptr;
};

DWORD WINAPI RunSessionWindow(void* context) {
  auto* start = static_cast<SessionStart*>(context);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = OnSessionMessage;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kSessionWindowClass;
  ::RegisterClassW(&windowClass);
  // A top-level window, never shown (a message-only window would not be
  // asked about the session's end).
  start->window = ::CreateWindowExW(0, kSessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
  const bool made = start->window != nullptr;
  ::SetEvent(start->ready);  // `start` is the constructor's: not used after this
  if (!made) return 1;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}

HANDLE sessionThread = nullptr;
HWND sessionWindow = nullptr;

}  // namespace

void TerminationRequests::BlockInThisThread() {}

TerminationRequests::TerminationRequests(std::function<void()> wake) : wake_(std::move(wake)) {
  wakeWatch = &wake_;
  watching_ = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  SessionStart start{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (start.ready != nullptr) {
    sessionThread = ::CreateThread(nullptr, 0, RunSessionWindow, &start, 0, nullptr);
    if (sessionThread != nullptr) {
      ::WaitForSingleObject(start.ready, INFINITE);
      sessionWindow = start.window;
    }
    ::CloseHandle(start.ready);
  }
  if (sessionWindow != nullptr) watching_ = true;
  if (!watching_) wakeWatch = nullptr;
}

TerminationRequests::~TerminationRequests() {
  if (sessionThread != nullptr) {
    // After the session's end the thread waits for the process to end.
    if (sessionWindow != nullptr && !sessionEnding) {
      ::PostMessageW(sessionWindow, WM_CLOSE, 0, 0);
      ::WaitForSingleObject(sessionThread, INFINITE);
    }
    ::CloseHandle(sessionThread);
    sessionThread = nullptr;
    sessionWindow = nullptr;
  }
  if (!watching_) return;
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  wakeWatch = nullptr;
}

bool TerminationRequests::Take() { return waiting.exchange(false); }

}  // namespace pallimor::platform
