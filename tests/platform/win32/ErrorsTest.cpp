#include <gtest/gtest.h>

#include "platform/win32/Errors.h"

// Codes that only one unit sets are the ones whose texts go missing; a message box showing
// "Unknown error" instead of the reason is the fault this guards against.
TEST(Errors, CodesSetByTheLayerHaveTheirTexts) {
  const struct {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
      {ERROR_NEGATIVE_SEEK,
       "An attempt was made to move the file pointer before the beginning of the file."},
      {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
      {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
      {ERROR_MAPPED_ALIGNMENT,
       "The base address or the file offset specified does not have the proper alignment."},
      {ERROR_INVALID_THREAD_ID, "Invalid thread identifier."},
      {ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available."},
  };
  for (const auto& c : cases) EXPECT_EQ(SysErrorMessage(c.code), c.text) << c.code;
  EXPECT_EQ(SysErrorMessage(0xDEAD), "Unknown error 57005.");
}
