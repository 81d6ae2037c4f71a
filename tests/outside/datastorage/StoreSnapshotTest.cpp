// The store itself, below its servers, on an SQLite file and on the private PostgreSQL server:
// readers of several steps while another session changes what they read between their steps,
// at the points the store lets a test reach.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "outside/datastorage/StorageDb.h"
#include "tests/outside/datastorage/StoreTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QCoreApplication>("storagedbTests"));

enum class TEngine { SQLite, PostgreSQL };

class StoreSnapshot : public ::testing::TestWithParam<TEngine> {
 protected:
  void SetUp() override {
    if (GetParam() == TEngine::PostgreSQL) {
      REQUIRE_PRIVATE_POSTGRES(StorePostgres());
      DropStoreTables();
    }
  }
  // A session of its own on the test's database.
  std::unique_ptr<TStorageDb> Session() const {
    return std::make_unique<TStorageDb>(QString::fromStdString(
        GetParam() == TEngine::PostgreSQL ? PostgresAddress() : FTemp / "store.kdb"));
  }

 private:
  TempFolder FTemp;
};

std::vector<std::int64_t> IdsOf(const std::vector<TFolderRow>& folders) {
  std::vector<std::int64_t> ids;
  for (const TFolderRow& folder : folders) ids.push_back(folder.Id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A search of the folders at depth 3 while another session moves the parent of one of them away
// from each top folder just before the search reads that top folder's children: the folder is
// found all the same, where it was when the search began.
TEST_P(StoreSnapshot, AFolderSearchFindsAFolderWhoseParentMovesBetweenItsReads) {
  const auto searcher = Session(), mover = Session();
  const std::int64_t familyA = mover->AddFolder(0, QStringLiteral("Family A"), {});
  const std::int64_t familyB = mover->AddFolder(0, QStringLiteral("Family B"), {});
  const std::int64_t model = mover->AddFolder(familyA, QStringLiteral("Model"), {});
  const std::int64_t moving = mover->AddFolder(model, QStringLiteral("Drive 1"), {});
  const std::int64_t staying = mover->AddFolder(
      mover->AddFolder(familyB, QStringLiteral("Model 2"), {}), QStringLiteral("Drive 2"), {});
  int moves = 0;
  searcher->SetFolderSearchStep([&](std::int64_t folderId) {
    if (folderId != familyA && folderId != familyB) return;
    mover->MoveFolder(model, folderId == familyA ? familyB : familyA);
    ++moves;
  });
  const std::vector<TFolderRow> found =
      searcher->SearchFolders(0, 3, 0, 1e6, QStringLiteral("Drive %"));
  EXPECT_EQ(moves, 2) << "the parent moved before each top folder was read";
  EXPECT_EQ(IdsOf(found), (std::vector<std::int64_t>{moving, staying}));
}

// A module of several parts read while another session saves a new version of it between the
// start of the read and its parts: the read gives one version whole, then the next read the new
// one. Random data lies in the database as it is, repeated data compressed on PostgreSQL.
TEST_P(StoreSnapshot, AModuleReadInPartsIsOfOneVersionWhileASaveFallsBetween) {
  const auto reader = Session(), saver = Session();
  const std::int64_t folder = saver->AddFolder(0, QStringLiteral("Dumps"), {});
  std::mt19937 random(5);
  QByteArray noise(5 << 19, '\0');  // two and a half parts
  for (char& byte : noise) byte = static_cast<char>(random());
  for (const QByteArray& first : {noise, QByteArray(5 << 19, 'a')}) {
    SCOPED_TRACE(first.startsWith('a') ? "repeated data" : "random data");
    TModuleRow module;
    module.FolderId = folder;
    module.Name = QStringLiteral("dump.bin");
    saver->SaveModule(module, &first, nullptr);
    QByteArray second = first;
    std::reverse(second.begin(), second.end());
    second[0] = 'b';
    QByteArray read;
    reader->ReadModuleData(module.Id, [&](std::int64_t size) {
      saver->SaveModule(module, &second, nullptr);
      read = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
      return read.data();
    });
    EXPECT_TRUE(read == first) << "a read of " << read.size() << " bytes";
    EXPECT_TRUE(reader->ModuleData(module.Id) == second);
  }
  EXPECT_EQ(FailureOf([&] { reader->ModuleData(99999); }), "No module has the id 99999");
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreSnapshot,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const ::testing::TestParamInfo<TEngine>& info) {
                           return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
