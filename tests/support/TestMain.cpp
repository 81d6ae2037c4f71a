// The main of every test executable: Google Test inside a sandbox of its own.
#include <gtest/gtest.h>

#include "tests/support/TestSandbox.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  TestSandbox sandbox;
  return RUN_ALL_TESTS();
}
