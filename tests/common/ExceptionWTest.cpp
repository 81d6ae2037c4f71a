#include "common/ExceptionW.h"

#include <gtest/gtest.h>

namespace {

TEST(ExceptionW, KeepsTheExactWideText) {
  const std::u16string text = u"Диск \U0001F4BE \u00E9";
  const ExceptionW e(text);
  EXPECT_EQ(e.MessageW(), text);
  EXPECT_EQ(e.Message(), "Диск \U0001F4BE \u00E9");
  EXPECT_EQ(ExceptMessageW(e), text);
  EXPECT_EQ(ExceptMessageW(Exception("plain")), u"plain");

  const ExceptionW formatted =
      ExceptionW::CreateFmt(u"%s: %d of %s", std::u16string(u"Диск"), 3, std::u16string(u"5"));
  EXPECT_EQ(formatted.MessageW(), u"Диск: 3 of 5");
}

}  // namespace
