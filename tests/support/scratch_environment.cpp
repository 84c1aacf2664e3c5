// Every GoogleTest suite makes its scratch folders below the temporary
// directory: where that cannot be written, the whole suite is skipped,
// saying so, rather than each test failing in its fixture.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/system.h"

namespace pallimor::testkit {
namespace {

class ScratchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      const std::string probe = MakeUniqueFolder(TemporaryDirectory() + "pallimor-probe-");
      std::error_code ignored;
      std::filesystem::remove(probe, ignored);
    } catch (const std::runtime_error& error) {
      GTEST_SKIP() << "the tests need scratch folders in the temporary directory (TMPDIR): " << error.what();
    }
  }
};

// Registered before main runs: the suites use gtest_main.
[[maybe_unused]] ::testing::Environment* const kScratchEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScratchEnvironment);

}  // namespace
}  // namespace pallimor::testkit
