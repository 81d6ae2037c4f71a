// Every defect list keeps its profile in a table of the collection server: the test program
// registers that server in a temporary hive of its own and initialises COM.
#include <memory>

#include "platform/com/ComApi.h"
#include "tests/platform/com/ComTestSupport.h"

namespace {

class CollectionServer : public ::testing::Environment {
 public:
  void SetUp() override {
    FHive = std::make_unique<TemporaryHive>();
    ASSERT_EQ(CallRegistration(BinFolder() + "/libCollection.so", "DllRegisterServer"), S_OK);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    FHive.reset();
  }

 private:
  std::unique_ptr<TemporaryHive> FHive;
};

[[maybe_unused]] ::testing::Environment* const gCollectionServer =
    ::testing::AddGlobalTestEnvironment(new CollectionServer);

}  // namespace
