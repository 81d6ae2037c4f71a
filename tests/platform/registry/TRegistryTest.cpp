/*
 * Tests TRegistry, the class wrapper over the registry functions, against the fixture's hive.
 * Typed writes read back with the stored type and byte size that the wrapper reports. Reading a
 * value as another type throws ERegistryException with a message naming the value, while a missing
 * string or binary value does not. Key paths open relative to the open key, or from the root when
 * they start with a backslash. Changing the root closes the open key and moves to a separate tree.
 */
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/TRegistry.h"
#include "tests/platform/registry/HiveFixture.h"

namespace {

using TRegistryTest = HiveFixture;

constexpr const char* kKey = "Software\\Marlow Lab\\KestrelSys";

TEST_F(TRegistryTest, TypedValuesRoundTrip) {
  struct Case {
    const char* name;
    std::function<void(TRegistry&)> write;
    std::function<void(const TRegistry&)> checkRead;
    TRegDataType type;
    // The expected GetDataSize in bytes; for strings this includes the terminating zero.
    int size;
  };
  const std::vector<BYTE> bytes = {0x00, 0x7F, 0x80, 0xFF, 0x00};
  // The Device text is 4 Cyrillic letters at 2 UTF-8 bytes each, a space, the four characters
  // backslash, backslash, dot, backslash, and 14 ASCII characters, so 27 bytes plus the zero give
  // 28.
  const std::vector<Case> cases = {
      {"Device", [](TRegistry& r) { r.WriteString("Device", "Диск \\\\.\\PhysicalDrive0"); },
       [](const TRegistry& r) { EXPECT_EQ(r.ReadString("device"), "Диск \\\\.\\PhysicalDrive0"); },
       rdString, 28},
      {"Empty", [](TRegistry& r) { r.WriteString("Empty", ""); },
       [](const TRegistry& r) { EXPECT_EQ(r.ReadString("Empty"), ""); }, rdString, 1},
      {"LogDir", [](TRegistry& r) { r.WriteExpandString("LogDir", "%HOME%/logs"); },
       [](const TRegistry& r) { EXPECT_EQ(r.ReadString("LogDir"), "%HOME%/logs"); }, rdExpandString,
       12},
      {"Order", [](TRegistry& r) { r.WriteInteger("Order", -5); },
       [](const TRegistry& r) { EXPECT_EQ(r.ReadInteger("Order"), -5); }, rdInteger, 4},
      {"Verify", [](TRegistry& r) { r.WriteBool("Verify", true); },
       [](const TRegistry& r) {
         EXPECT_TRUE(r.ReadBool("Verify"));
         // A bool is stored as the integer 1, so reading it as an integer works too.
         EXPECT_EQ(r.ReadInteger("Verify"), 1);
       },
       rdInteger, 4},
      {"Info",
       [&](TRegistry& r) {
         r.WriteBinaryData("Info", bytes.data(), static_cast<int>(bytes.size()));
       },
       [&](const TRegistry& r) {
         std::vector<BYTE> read(16);
         // The buffer may be larger than the value; the result is the number of bytes copied, 5.
         EXPECT_EQ(r.ReadBinaryData("Info", read.data(), static_cast<int>(read.size())), 5);
         read.resize(5);
         EXPECT_EQ(read, bytes);
       },
       rdBinary, 5},
      {"Scale", [](TRegistry& r) { r.WriteFloat("Scale", 2.75); },
       [](const TRegistry& r) { EXPECT_EQ(r.ReadFloat("Scale"), 2.75); }, rdBinary, 8},
  };

  {
    // The inner scope ends the writer's life before the reader opens the key.
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(kKey, true));
    for (const Case& c : cases) c.write(writer);
  }
  TRegistry reader;
  // The read-only open serves every case, and the Device check reads the value as "device" without
  // case.
  ASSERT_TRUE(reader.OpenKeyReadOnly(kKey));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.checkRead(reader);
    EXPECT_EQ(reader.GetDataType(c.name), c.type);
    EXPECT_EQ(reader.GetDataSize(c.name), c.size);
  }
  std::vector<std::string> names;
  for (const Case& c : cases) names.emplace_back(c.name);
  // Value names come back in write order.
  EXPECT_EQ(reader.GetValueNames(), names);
}

TEST_F(TRegistryTest, ReadingAnotherTypeRaises) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  registry.WriteString("Dir", "Family");
  registry.WriteInteger("Opt", 3);
  const BYTE big[16] = {};
  registry.WriteBinaryData("Info", big, sizeof big);
  BYTE small[8];

  struct Case {
    const char* what;
    std::function<void()> read;
    const char* message;
  };
  // A binary value larger than the buffer gets the same "Invalid data type" message as a wrong
  // type; only a missing integer gets the "Failed to get data" message.
  const std::vector<Case> cases = {
      {"integer from a string", [&] { registry.ReadInteger("Dir"); },
       "Invalid data type for 'Dir'"},
      {"string from an integer", [&] { registry.ReadString("Opt"); },
       "Invalid data type for 'Opt'"},
      {"float from an integer", [&] { registry.ReadFloat("Opt"); }, "Invalid data type for 'Opt'"},
      {"binary from a string", [&] { registry.ReadBinaryData("Dir", small, sizeof small); },
       "Invalid data type for 'Dir'"},
      {"binary too large", [&] { registry.ReadBinaryData("Info", small, sizeof small); },
       "Invalid data type for 'Info'"},
      {"missing integer", [&] { registry.ReadInteger("Nothing"); },
       "Failed to get data for 'Nothing'"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      // Reached only when the read did not throw.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // A missing string or binary value is no error.
  EXPECT_EQ(registry.ReadString("Nothing"), "");
  // A missing binary value copies 0 bytes.
  EXPECT_EQ(registry.ReadBinaryData("Nothing", small, sizeof small), 0);
}

TEST_F(TRegistryTest, KeysOpenRelativeToTheOpenKeyOrFromTheRoot) {
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("Software\\Marlow Lab", true));
  // A path without a leading backslash opens below the key already open, and CurrentPath joins the
  // two.
  ASSERT_TRUE(registry.OpenKey("HexEditorPlugins\\Text", true));
  EXPECT_EQ(registry.CurrentPath(), "Software\\Marlow Lab\\HexEditorPlugins\\Text");
  registry.WriteString("Caption", "Upper case");

  // A leading backslash opens from the root, and CurrentPath drops that backslash.
  ASSERT_TRUE(registry.OpenKey("\\Software\\Marlow Lab", false));
  EXPECT_EQ(registry.CurrentPath(), "Software\\Marlow Lab");
  EXPECT_TRUE(registry.KeyExists("HexEditorPlugins\\TEXT"));
  // A leading backslash also makes KeyExists search from the root while a key is open.
  EXPECT_TRUE(registry.KeyExists("\\Software"));
  EXPECT_FALSE(registry.OpenKey("Missing", false));
  EXPECT_EQ(registry.CurrentPath(), "Software\\Marlow Lab");  // a failed open keeps the key
  // CreateKey works relative to the open key; GetKeyNames lists that key's subkeys.
  EXPECT_TRUE(registry.CreateKey("TypeLibs\\Main"));
  EXPECT_EQ(registry.GetKeyNames(), (std::vector<std::string>{"HexEditorPlugins", "TypeLibs"}));

  // Another root is another tree; switching closes the open key.
  registry.SetRootKey(HKEY_CURRENT_USER);
  // Changing the root leaves no key open.
  EXPECT_EQ(registry.CurrentKey(), nullptr);
  EXPECT_FALSE(registry.KeyExists("Software\\Marlow Lab"));

  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Marlow Lab\\HexEditorPlugins\\Text"));
  // A read-only open reports KEY_READ access, so writes below throw and DeleteValue returns false.
  EXPECT_EQ(registry.Access(), KEY_READ);
  EXPECT_EQ(registry.ReadString("caption"), "Upper case");
  EXPECT_THROW(registry.WriteString("Caption", "x"), ERegistryException);
  EXPECT_FALSE(registry.DeleteValue("Caption"));

  TRegistry remover;
  remover.SetRootKey(HKEY_LOCAL_MACHINE);
  // DeleteKey removes the whole branch with its subkeys; a second DeleteKey on the same path
  // returns false.
  EXPECT_TRUE(remover.DeleteKey("Software\\Marlow Lab"));
  EXPECT_FALSE(remover.KeyExists("Software\\Marlow Lab\\TypeLibs\\Main"));
  EXPECT_TRUE(remover.KeyExists("Software"));
  EXPECT_FALSE(remover.DeleteKey("Software\\Marlow Lab"));
}

}  // namespace
