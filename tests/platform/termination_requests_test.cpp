/*
 * Checks how a request to end reaches the program: on POSIX through a descriptor that Take
 * empties, on Windows with no descriptor at all.
 */
#include "platform/termination_requests.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/system.h"

namespace pallimor::platform {
namespace {

TEST(TerminationRequestsTest, ASignalIsTakenOnceFromTheDescriptor) {
  PALLIMOR_POSIX_ONLY("signals");
  // Must come before the raises: with its default action, either signal would end the process.
  TerminationRequests::BlockInThisThread();
  TerminationRequests requests([] { ADD_FAILURE() << "a signal came through the callback, not the descriptor"; });
  ASSERT_TRUE(requests.watching());
  ASSERT_GE(requests.readyDescriptor(), 0);
  EXPECT_FALSE(requests.Take());

  // Blocked, the two signals wait for the descriptor instead of ending the
  // test program.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_EQ(std::raise(SIGINT), 0);
  // Two different signals are pending, yet this one call uses up both, which the next line proves.
  EXPECT_TRUE(requests.Take());
  EXPECT_FALSE(requests.Take());
}

TEST(TerminationRequestsTest, WindowsRequestsComeWithoutADescriptor) {
  if (!testkit::kOnWindows) GTEST_SKIP() << "the console handler is Windows'";
  TerminationRequests requests([] {});
  EXPECT_TRUE(requests.watching());
  EXPECT_EQ(requests.readyDescriptor(), -1);
  EXPECT_FALSE(requests.Take());
}

}  // namespace
}  // namespace pallimor::platform
