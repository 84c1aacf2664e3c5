// ui_tests' main: takes -suite NAME out of the arguments, then runs that
// suite under a QApplication as QTEST_MAIN does, with the other arguments
// for Qt and Qt Test.

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui_suite.h"

namespace pallimor::ui_suites {
namespace {

std::map<std::string, MakeSuite>& Suites() {
  static std::map<std::string, MakeSuite> suites;
  return suites;
}

}  // namespace

bool RegisterSuite(const char* name, MakeSuite make) {
  Suites().emplace(name, make);
  return true;
}

}  // namespace pallimor::ui_suites

int main(int argc, char** argv) {
  using pallimor::ui_suites::Suites;
  std::string name;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-suite") == 0 && i + 1 < argc) {
      name = argv[++i];
      continue;
    }
    args.push_back(argv[i]);
  }
  const auto found = Suites().find(name);
  if (found == Suites().end()) {
    std::fprintf(stderr, "ui_tests: -suite NAME runs one of the suites:");
    for (const auto& known : Suites()) std::fprintf(stderr, " %s", known.first.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  QApplication app(count, args.data());
  app.setAttribute(Qt::AA_Use96Dpi, true);
  const std::unique_ptr<QObject> suite = found->second();
  return QTest::qExec(suite.get(), count, args.data());
}
