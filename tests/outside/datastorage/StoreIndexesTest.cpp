// The store's hashed indexes of keys that files choose: keys crafted to fall into one bucket of
// a standard hashed index spread over the buckets of the store's.
#include <gtest/gtest.h>

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include "outside/datastorage/StorageDbIndexes.h"

namespace {

using storagedb::TByFolderId;
using storagedb::TByText;

// How an index comes to its size: reserved for its keys at once (the folder links of an open,
// export or backup, a file's folders put parents first), or grown one key at a time (a package's
// folder depths and placed folders, the identities of an import's modules).
enum class TGrowth { Reserved, Grown };

// The bucket count of a standard hashed index (whatever its keys) of `keys` keys.
std::size_t BucketsFor(std::size_t keys, TGrowth growth) {
  std::unordered_map<std::size_t, char> index;
  if (growth == TGrowth::Reserved) index.reserve(keys);
  for (std::size_t key = 0; index.size() < keys; ++key) index.emplace(key, 0);
  return index.bucket_count();
}

// The most keys that one bucket holds once the index holds them all.
template <class Index, class Key>
std::size_t LargestBucket(const std::vector<Key>& keys, TGrowth growth) {
  Index index;
  if (growth == TGrowth::Reserved) index.reserve(keys.size());
  for (const Key& key : keys) index.try_emplace(key);
  std::size_t largest = 0;
  for (std::size_t bucket = 0; bucket < index.bucket_count(); ++bucket)
    largest = std::max(largest, index.bucket_size(bucket));
  return largest;
}

// Without a key, a few keys in a bucket at most: far fewer than a crafted file puts there.
constexpr std::size_t kMostInABucket = 16;

// Folder ids within the store's rule (1 to 2^31 - 1) that are the multiples of the bucket count
// of a standard index of their number: a standard library hashes an integer as itself.
TEST(StoreIndexes, FolderIdsChosenToShareABucketSpread) {
  for (const auto& [count, growth] :
       {std::pair{45000, TGrowth::Reserved}, std::pair{42043, TGrowth::Grown}}) {
    const std::size_t buckets = BucketsFor(static_cast<std::size_t>(count), growth);
    std::vector<std::int64_t> ids;
    for (int k = 1; k <= count; ++k) ids.push_back(static_cast<std::int64_t>(buckets) * k);
    ASSERT_LE(ids.back(), 0x7FFFFFFF);
    EXPECT_LE((LargestBucket<TByFolderId<int>>(ids, growth)), kMostInABucket)
        << count << " ids, multiples of " << buckets;
  }
}

// Module identities (name, key and kind as an import joins them) that Qt's string hash, under the
// fixed seed std::hash gives it, puts into one bucket of an index grown to their number.
TEST(StoreIndexes, ModuleIdentitiesChosenToShareABucketSpread) {
  constexpr std::size_t kIdentities = 1000;
  const std::size_t buckets = BucketsFor(kIdentities, TGrowth::Grown);
  std::vector<QString> identities;
  for (unsigned n = 0; identities.size() < kIdentities; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "m%010u", n);
    const QString identity = QString::fromLatin1(name) + QChar(0) + QChar(0) + QLatin1Char('1');
    if (std::hash<QString>{}(identity) % buckets == 0) identities.push_back(identity);
  }
  EXPECT_LE((LargestBucket<TByText<int>>(identities, TGrowth::Grown)), kMostInABucket);
}

}  // namespace
