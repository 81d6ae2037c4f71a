#include "platform/win32/KeyedHash.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The key is drawn anew in each process, so the names and numbers that collide in one run
// cannot be worked out beforehand and put into a file.
TEST(KeyedHash, EveryProcessKeysNamesAndNumbersItsOwnWay) {
  const auto keys = [] {
    const TKeyedHash hash;
    return std::vector<unsigned long long>{FoldedKeyedHash("Crafted name"),
                                           hash(std::int64_t{45481}), hash(u"Crafted name")};
  };
  if (std::getenv("PRINT_KEYED_HASH")) {
    for (const unsigned long long key : keys()) std::printf("key=%llu\n", key);
    return;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "PRINT_KEYED_HASH=1 '" + self +
      "' --gtest_filter=KeyedHash.EveryProcessKeysNamesAndNumbersItsOwnWay --gtest_brief=1";
  const auto keysOfAnotherProcess = [&] {
    std::FILE* child = popen(command.c_str(), "r");
    EXPECT_NE(child, nullptr);
    std::vector<unsigned long long> found;
    char line[256];
    while (child && std::fgets(line, sizeof line, child))
      if (unsigned long long key = 0; std::sscanf(line, "key=%llu", &key) == 1)
        found.push_back(key);
    EXPECT_EQ(child ? pclose(child) : -1, 0);
    return found;
  };
  const std::vector<unsigned long long> first = keysOfAnotherProcess(),
                                        second = keysOfAnotherProcess(), own = keys();
  ASSERT_EQ(first.size(), own.size());
  ASSERT_EQ(second.size(), own.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    EXPECT_NE(first[i], second[i]) << "key " << i;
    EXPECT_NE(first[i], own[i]) << "key " << i;
  }
}

// A QString is hashed by its UTF-16 units, as the same text of any other UTF-16 type.
TEST(KeyedHash, QtTextsHashAsTheirUnits) {
  const TKeyedHash hash;
  for (const char16_t* text : {u"", u"Module\u00e9\U0001F600", u"a\0b"}) {
    const std::u16string units(text);
    EXPECT_EQ(hash(QString::fromStdU16String(units)), hash(units));
    EXPECT_EQ(hash(QStringView(units)), hash(units));
  }
  EXPECT_NE(hash(QStringLiteral("name")), hash(QStringLiteral("Name")));
  EXPECT_NE(hash(QString(QChar(0))), hash(QString()));
}

}  // namespace
