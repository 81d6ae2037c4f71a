/*
 * Checks the handle table behind InsertHandle, CloseHandle and ReferenceHandle. A closed, stale or
 * made-up handle must fail with ERROR_INVALID_HANDLE and never reach an object. A reference taken
 * before the close keeps the object alive until that reference is dropped.
 */
#include <gtest/gtest.h>

#include "platform/win32/Errors.h"
#include "platform/win32/Handles.h"

namespace {
// Probe adds nothing to KernelObject; it only gives the tests a concrete object to insert.
struct Probe : KernelObject {};
}  // namespace

TEST(Handles, SecondCloseAndStaleHandlesFailWithInvalidHandle) {
  HANDLE first = InsertHandle(std::make_shared<Probe>());
  ASSERT_TRUE(CloseHandle(first));
  // The second close of the same value must fail, not free anything again.
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // The slot is reused; the old value must not reach the new object.
  HANDLE second = InsertHandle(std::make_shared<Probe>());
  EXPECT_EQ(ReferenceHandle(first), nullptr);
  EXPECT_NE(ReferenceHandle(second), nullptr);
  EXPECT_TRUE(CloseHandle(second));
}

TEST(Handles, GarbageValuesAreRefusedNotDereferenced) {
  // Null, INVALID_HANDLE_VALUE and two arbitrary numbers, none obtained from InsertHandle, must
  // each be rejected by value.
  for (HANDLE bogus : {HANDLE{}, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234),
                       reinterpret_cast<HANDLE>(0x7fff0000)}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bogus));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(Handles, ObjectOutlivesCloseWhileReferenced) {
  auto object = std::make_shared<Probe>();
  std::weak_ptr<Probe> watch = object;
  HANDLE handle = InsertHandle(std::move(object));
  auto inUse = ReferenceHandleAs<Probe>(handle);
  ASSERT_TRUE(CloseHandle(handle));
  // The shared_ptr in inUse still owns the Probe after its handle is closed; only dropping it
  // frees the object.
  EXPECT_FALSE(watch.expired());
  inUse.reset();
  EXPECT_TRUE(watch.expired());
}
