// The indexes of a script's names: names that a fixed hash puts into one bucket, as the
// standard library's string hash does for names worked out beforehand, spread over the buckets
// like any others.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/script/Ast.h"
#include "platform/script/Runtime.h"

namespace vbs {
namespace {

constexpr std::size_t kNames = 2000;

// The number of buckets `Index` has once it holds kNames names.
template <class Index>
std::size_t BucketsOfAFullIndex() {
  Index index;
  for (std::size_t i = 0; i < kNames; ++i) index[std::to_string(i)];
  return index.bucket_count();
}

// kNames names, folded as the indexes hold them, that std::hash puts into one of `buckets`.
std::vector<std::string> CraftedNames(std::size_t buckets) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; names.size() < kNames; ++i) {
    std::string name = "n" + std::to_string(i);
    if (std::hash<std::string>()(name) % buckets == 0) names.push_back(std::move(name));
  }
  return names;
}

template <class Index>
std::size_t LongestBucket(const Index& index) {
  std::size_t longest = 0;
  for (std::size_t bucket = 0; bucket < index.bucket_count(); ++bucket)
    longest = std::max(longest, index.bucket_size(bucket));
  return longest;
}

TEST(NameIndex, CraftedLocalsSpreadOverTheBuckets) {
  Scope scope;
  for (const std::string& name : CraftedNames(BucketsOfAFullIndex<decltype(scope.locals)>()))
    scope.Declare(name);
  ASSERT_EQ(scope.locals.size(), kNames);
  EXPECT_LT(LongestBucket(scope.locals), 16u);
}

TEST(NameIndex, CraftedMembersSpreadOverTheBuckets) {
  ClassDef cls;
  for (const std::string& name : CraftedNames(BucketsOfAFullIndex<decltype(cls.members)>()))
    cls.members[name].field = 0;
  ASSERT_EQ(cls.members.size(), kNames);
  EXPECT_LT(LongestBucket(cls.members), 16u);
}

}  // namespace
}  // namespace vbs
