// TLifeThread in a process without an application object: Run waits on thread messages.
#include <gtest/gtest.h>

#include "common/ExceptionW.h"
#include "tests/common/FunctionLifeThread.h"

namespace {

TEST(TLifeThreadWithoutApplication, RunReturnsAndRaisesTheFailure) {
  bool ran = false;
  FunctionLifeThread works([&] { ran = true; });
  works.Run();
  EXPECT_TRUE(ran);

  FunctionLifeThread fails([] { throw Exception("Scan failed"); });
  try {
    fails.Run();
    FAIL() << "the failure must reach the caller";
  } catch (const ExceptionW& e) {
    EXPECT_EQ(e.MessageW(), u"Scan failed");
  }

  FunctionLifeThread again([] { throw 7; });
  EXPECT_THROW(again.Run(), ExceptionW);
}

}  // namespace
