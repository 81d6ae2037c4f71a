#include "platform/win32/KeyedHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(KeyedHash, FoldedEqualExactlyForNamesThatDifferInTheCaseOfAsciiLetters) {
  const struct {
    std::string_view A, B;
    bool Same;
  } cases[] = {
      {"name", "NAME", true},
      {"Mixed_Name-123 and more than eight", "mIXED_nAME-123 AND MORE THAN EIGHT", true},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // 0x40 and 0x60 are no letters
      {"[", "{", false},
      {"\xe1", "\xc1", false},  // only ASCII letters fold
      {"abc", "abc ", false},
      {std::string_view("a\0", 2), "a", false},
      {"", std::string_view("\0", 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldedKeyedHash(c.A) == FoldedKeyedHash(c.B), c.Same) << c.A << " / " << c.B;
    EXPECT_EQ(KeyedHash(c.A) == KeyedHash(c.B), c.A == c.B) << c.A << " / " << c.B;
  }
}

// The key is drawn anew in each process, so the names that collide in one run cannot be worked
// out beforehand and put into a file.
TEST(KeyedHash, EveryProcessKeysNamesItsOwnWay) {
  constexpr std::string_view kName = "Crafted name";
  if (std::getenv("PRINT_KEYED_HASH")) {
    std::printf("key=%llu\n", static_cast<unsigned long long>(FoldedKeyedHash(kName)));
    return;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "PRINT_KEYED_HASH=1 '" + self +
      "' --gtest_filter=KeyedHash.EveryProcessKeysNamesItsOwnWay --gtest_brief=1";
  const auto keyOfAnotherProcess = [&] {
    std::FILE* child = popen(command.c_str(), "r");
    EXPECT_NE(child, nullptr);
    unsigned long long key = 0;
    bool found = false;
    char line[256];
    while (child && std::fgets(line, sizeof line, child))
      found = found || std::sscanf(line, "key=%llu", &key) == 1;
    EXPECT_EQ(child ? pclose(child) : -1, 0);
    EXPECT_TRUE(found);
    return key;
  };
  const unsigned long long first = keyOfAnotherProcess();
  const unsigned long long second = keyOfAnotherProcess();
  EXPECT_NE(first, second);
  EXPECT_NE(first, FoldedKeyedHash(kName));
}

}  // namespace
