#pragma once
// The desktop program's Qt Test suites make one program, ui_tests, which
// runs the suite that its option -suite NAME names, as QTEST_MAIN would run
// it (ui_suites_main.cpp). A suite's file declares it in place of QTEST_MAIN:
//   PALLIMOR_UI_SUITE(BoxesTest, "boxes");

#include <QObject>
#include <memory>

namespace pallimor::ui_suites {

using MakeSuite = std::unique_ptr<QObject> (*)();

// Makes the suite `name` known to ui_tests' main; returns true.
bool RegisterSuite(const char* name, MakeSuite make);

}  // namespace pallimor::ui_suites

#define PALLIMOR_UI_SUITE(Class, name)                                             \
  static const bool pallimor_ui_suite_registered = ::pallimor::ui_suites::RegisterSuite( \
      name, []() -> std::unique_ptr<QObject> { return std::make_unique<Class>(); })
