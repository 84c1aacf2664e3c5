#include "ui/program_entry.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "jobs/command_line.h"
#include "jobs/program_state.h"
#include "output/replace_file.h"
#include "platform/arguments.h"
#include "ui/main_window.h"
#include "ui/output_folder.h"
#include "ui/program_icon.h"
#include "ui/qt_translations.h"
#include "ui/qt_user_dialogs.h"
#include "ui/termination_signals.h"
#include "ui/window_destroyed.h"
#include "ui/window_placement.h"

namespace pallimor::ui {

namespace {

// Exit, close and the stop signals end the program within a second.
constexpr std::chrono::milliseconds kWorkerEndLimit{500};

void ReportUnlisted(const AppendTally& tally) {
  if (tally.dropped == 0) return;
  std::fprintf(stderr, "pallimor-converter: %zu argument(s) left out: path too long or the list is full\n",
               tally.dropped);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  TerminationSignals::BlockInThisThread();

  std::unique_ptr<ProgramState> state = ProgramState::Create();
  if (!state) {
    std::fputs("pallimor-converter: cannot get the memory the program needs to run\n", stderr);
    return 1;
  }

  // The arguments as UTF-8 (on Windows from the wide command line, as main's
  // are in the ANSI code page). Qt takes its own options (-platform,
  // -display, ...) out of them; every other argument is an archive to convert.
  const platform::Utf8Arguments utf8Arguments(argc, argv);
  // Qt moves the pointers, never writes the texts.
  std::vector<char*> qtArguments;
  for (int i = 0; i <= utf8Arguments.count(); ++i) qtArguments.push_back(const_cast<char*>(utf8Arguments.values()[i]));
  argc = utf8Arguments.count();
  argv = qtArguments.data();
  QApplication application(argc, argv);
  QApplication::setWindowIcon(ProgramIcon());
  InstallTranslations(application, LanguageOf(QLocale::system()));

  state->programDirectory = ReadProgramDirectory();
  state->output.defaultDirectory = ChooseOutputDirectory(state->programDirectory);
  state->output.directory = state->output.defaultDirectory;
  if (argc > 1) {
    const char* const* arguments = argv + 1;
    ReportUnlisted(AppendArguments(std::span(arguments, static_cast<std::size_t>(argc - 1)), *state->list));
  }

  QtUserDialogs dialogs;
  MainWindow window(*state, dialogs);
  TerminationSignals terminationSignals([&window] { window.close(); });
  const WindowDestroyedWatch destroyedWatch(window);
  if (!terminationSignals.watching()) {
    std::fputs("pallimor-converter: warning: a stop signal will end the program at once\n", stderr);
  }
  window.show();
  // The first job's progress box, and any warning, are placed against the
  // main window: it must stand where the window manager puts it first.
  WaitUntilPlaced(window);
  // Closed by a signal meanwhile: nothing has started, and the event loop
  // would wait for a window that is gone.
  if (!window.isVisible()) return 0;
  if (!state->list->Empty()) window.controller().TakeNext();

  // A signal while a warning of the first archives was open (before the
  // event loop runs) has closed the window: the loop would wait for nothing.
  const int exitCode = window.isVisible() ? QApplication::exec() : 0;
  // The worker uses the blocks: it has stopped before they are freed. It
  // stops at its next safe point, at the latest after the 64 KiB window of
  // the marker scan or the chunk it is reading; a read that hangs (a dead
  // network folder) must not keep the program, which then ends at once,
  // removing the temporary of a file being written first.
  window.controller().Shutdown();
  if (!window.controller().WaitForWorkers(kWorkerEndLimit)) {
    RemoveTemporariesBeforeExit();
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}

}  // namespace pallimor::ui
