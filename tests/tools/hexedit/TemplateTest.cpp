/*
 * Tests the template library and its data access tree. TypeLibFiles writes tree documents to a
 * scratch folder, registers them by name and loads them back, checking includes, listings, sizes
 * and refusals of damaged input. The expression tests build a Probe structure, prepare it, and
 * compare either the parse error stored on its computed field or the value the field evaluates to
 * over fixed bytes. DataTree lays types over byte vectors to check counts, terminators, decode
 * errors and value texts. Several tests use FailureWithin for whole loads or builds, and a
 * replaced __cxa_throw lets a test count how many exceptions some work raised.
 */
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <variant>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "platform/registry/TRegistry.h"
#include "tests/support/ArborBytes.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "tests/tools/hexedit/TemplateTestSupport.h"
#include "tools/hexedit/uDataAccTree.h"
#include "tools/hexedit/uTypeLib.h"
#include "typelibs/ArborLib.h"

namespace {

// Counts every C++ throw in the process; it is read only as a difference before and after some
// work.
std::atomic<long> gRaised{0};

}  // namespace

// Every exception this program raises passes here on its way to the C++ runtime, so that a test
// can tell how many a piece of work raised, whatever the machine's speed.
namespace __cxxabiv1 {
// Replaces the runtime's entry point, counts the throw, then hands it to the next definition found
// by the dynamic linker.
extern "C" void __cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*)) {
  using TRaise = void (*)(void*, std::type_info*, void (*)(void*));
  // The real function is looked up once, on the first throw, and kept.
  static const auto raise = reinterpret_cast<TRaise>(dlsym(RTLD_NEXT, "__cxa_throw"));
  gRaised.fetch_add(1, std::memory_order_relaxed);
  raise(thrown, type, destroy);
  std::abort();  // the runtime never comes back
}
}  // namespace __cxxabiv1

namespace {

// Creates an empty tree document that carries only the custom header values: format version,
// library id and library name.
ComPtr<IArborData> NewDocument(const char* id, const char* name, int version = 1) {
  ComPtr<IArborData> doc = CoArborData::Create();
  OleCheck(doc->SetValue(BStr(u"custom"), BStr(u"version"), OleVariant(LONG(version))));
  OleCheck(doc->SetValue(BStr(u"custom"), BStr(u"id"), OleVariant(id)));
  OleCheck(doc->SetValue(BStr(u"custom"), BStr(u"name"), OleVariant(name)));
  return doc;
}

// Stores each type under its own node, types\T0, types\T1 and so on, in library order.
void SaveTypes(IArborData* doc, TTypeLib& lib) {
  for (int i = 0; i < lib.Count(); ++i)
    lib.Types(i)->SaveToStorage(doc, u"types\\T" + Utf8ToWide(std::to_string(i)));
}

// The include value is named "I" plus the library's name, so including one name twice in the same
// document overwrites the first entry.
void Include(IArborData* doc, const char* libraryName) {
  OleCheck(doc->SetValue(BStr(u"include"), BStr::FromUtf8(std::string("I") + libraryName),
                         OleVariant(libraryName)));
}

void Save(IArborData* doc, const std::string& file) {
  OleCheck(doc->SaveToFile(BStr(Utf8ToWide(file)), VARIANT_FALSE));
}

// Records the library's file under its name in the machine registry hive, where the loader looks
// up includes. ASSERT_TRUE returns from this helper only, not from the calling test.
void Register(const std::string& libraryName, const std::string& file) {
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(kTypeLibsKey + libraryName, true));
  registry.WriteString("file", file);
}

// Gives the names in the list's own iteration order, which the tests compare directly.
std::vector<std::string> Names(const TTypeList& list) {
  std::vector<std::string> names;
  for (const auto& [name, type] : list) names.push_back(name);
  return names;
}

constexpr GUID kHeader = MakeGuid("{11111111-0000-0000-0000-000000000001}");
constexpr GUID kEntry = MakeGuid("{11111111-0000-0000-0000-000000000002}");
constexpr GUID kDisk = MakeGuid("{22222222-0000-0000-0000-000000000001}");
constexpr GUID kUsedArray = MakeGuid("{22222222-0000-0000-0000-000000000002}");
constexpr GUID kLoneArray = MakeGuid("{22222222-0000-0000-0000-000000000003}");
constexpr GUID kTable = MakeGuid("{22222222-0000-0000-0000-000000000004}");

// The fixture: "base.tdl" (registered as "Base") and "main.tdl", which includes it.
class TypeLibFiles : public ::testing::Test {
 protected:
  TypeLibFiles() : FFolder("typelibs") {
    TTypeLib base;
    // "Header" is IncludeOnly: including libraries list it, but the base library's own listing
    // leaves it out.
    AddBuiltInRows(base);  // as a library saved after a load carries them
    AddStruct(base, "Header", kHeader, {{"Magic", kWord}, {"Size", kDWord}})->IncludeOnly = true;
    AddStruct(base, "Entry", kEntry, {{"Kind", kByte}, {"Length", kByte}});
    ComPtr<IArborData> doc = NewDocument("{33333333-0000-0000-0000-000000000001}", "Base");
    SaveTypes(doc.Get(), base);
    Save(doc.Get(), File("base.tdl"));
    Register("Base", File("base.tdl"));

    TTypeLib main;
    AddStruct(main, "Disk", kDisk, {{"Hdr", kHeader}, {"Items", kUsedArray}, {"Count", kByte}});
    // The loader drops unnamed types that no other type uses and keeps those that are used.
    AddArray(main, "", kUsedArray, kEntry, 2);  // unnamed, used by Disk: stays
    AddArray(main, "", kLoneArray, kByte, 4);   // unnamed, used by nobody: goes
    AddArray(main, "Table", kTable, kWord, 3);
    doc = NewDocument("{33333333-0000-0000-0000-000000000002}", "Main");
    SaveTypes(doc.Get(), main);
    OleCheck(doc->SetValue(BStr(u"types\\Odd"), BStr(u"k"), OleVariant(LONG(5))));  // skipped
    Include(doc.Get(), "Base");
    Save(doc.Get(), File("main.tdl"));
  }

  std::string File(const char* name) const { return FFolder.File(name); }

  ScratchFolder FFolder;
};

// Loading main.tdl also loads Base through the registry. The listing gives main's own types first,
// then the included ones.
TEST_F(TypeLibFiles, LibraryWithAnIncludeListsItsTypesThenTheIncluded) {
  TTypeLib lib;
  lib.LoadFromFile(File("main.tdl"));
  EXPECT_EQ(lib.Name, "Main");
  ASSERT_EQ(lib.Includes().Count(), 1);
  EXPECT_EQ(lib.Includes()[0]->Name, "Base");

  TTypeList list;
  lib.FillTypeList(list, false, false);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Disk", "Table", "Header", "Entry"}));
  lib.FillTypeList(list, true, true);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Disk", "Table", "Header", "Entry"}));
  lib.Includes()[0]->FillTypeList(list, true, false);  // its own rows, without the hidden Header
  EXPECT_EQ(Names(list), (std::vector<std::string>{"BYTE", "WORD", "DWORD", "QWORD", "Entry"}));

  EXPECT_NE(lib.FindById(kUsedArray), nullptr);
  EXPECT_EQ(lib.FindById(kLoneArray), nullptr);
  TTypeDef* disk = lib.FindById(kDisk);
  ASSERT_NE(disk, nullptr);
  EXPECT_FALSE(disk->HasUnresolved());
  // Hdr is 2 + 4 bytes, Items is two 2-byte Entry values and Count is 1, so the total is 6 + 4 + 1
  // = 11.
  EXPECT_EQ(disk->GetSize(), 6 + 4 + 1);
  EXPECT_EQ(disk->GetDescription(), "Hdr:Header;Items:array[2] of Entry;Count:BYTE");
  // Without a context argument, an array's type text shows its index bounds: a dimension of 3
  // gives 0..2.
  EXPECT_EQ(lib.FindById(kTable)->GetTypeText(nullptr), "array[0..2] of WORD");
  EXPECT_FALSE(disk->IsModified());

  // Built-in rows are added after the references were resolved: a library without them cannot
  // refer to them.
  ComPtr<IArborData> doc = NewDocument("{33333333-0000-0000-0000-000000000004}", "NoRows");
  // A library saved without the built-in rows: its field refers to BYTE only by id.
  TTypeLib bare;
  AddStruct(bare, "Single", kDisk, {{"B", kByte}});
  SaveTypes(doc.Get(), bare);
  Save(doc.Get(), File("norows.tdl"));
  TTypeLib noRows;
  noRows.LoadFromFile(File("norows.tdl"));
  EXPECT_NE(noRows.FindById(kByte), nullptr);
  // The BYTE row exists after the load, but it was added after references were resolved, so Single
  // stays unresolved.
  EXPECT_TRUE(noRows.FindById(kDisk)->HasUnresolved());
}

// A library included several times, under one name or several, or through several libraries,
// is read once per load and listed once: a chain of libraries each included twice by the one
// before takes a step per library, not one per path.
TEST_F(TypeLibFiles, EachIncludedLibraryIsReadOncePerLoad) {
  // Counts calls to write so that every document gets a distinct id, the count filling the last
  // twelve digits.
  int written = 0;
  const auto write = [&](const std::string& name, const std::vector<std::string>& includes) {
    char id[40];
    std::snprintf(id, sizeof id, "{33333333-0000-0000-0001-%012d}", ++written);
    ComPtr<IArborData> doc = NewDocument(id, name.c_str());
    for (std::size_t i = 0; i < includes.size(); ++i)
      OleCheck(doc->SetValue(BStr(u"include"), BStr::FromUtf8("I" + std::to_string(i)),
                             OleVariant(includes[i].c_str())));
    const std::string file = File((name + ".tdl").c_str());
    Save(doc.Get(), file);
    Register(name, file);
    return file;
  };
  Register("BaseAgain", File("base.tdl"));
  TTypeLib twice;
  // Base, the same file under a second name, and Base again all end up as one include.
  twice.LoadFromFile(write("Twice", {"Base", "BaseAgain", "Base"}));
  ASSERT_EQ(twice.Includes().Count(), 1);
  EXPECT_EQ(twice.Includes()[0]->Name, "Base");

  // D0 includes L1 and R1, both of which include D1, and so on down to D24, which includes Base.
  constexpr int kLevels = 24;
  write("D" + std::to_string(kLevels), {"Base"});
  // Builds the chain from the bottom up, so that each registered name already has its file when
  // something includes it. There are 2^24 paths from D0 to D24, but only 2 libraries per level.
  for (int level = kLevels - 1; level >= 0; --level) {
    const std::string below = "D" + std::to_string(level + 1);
    write("L" + std::to_string(level + 1), {below});
    write("R" + std::to_string(level + 1), {below});
    write("D" + std::to_string(level),
          {"L" + std::to_string(level + 1), "R" + std::to_string(level + 1)});
  }
  TTypeLib top;
  // FailureWithin gives "(no failure)" when the load finishes without failing.
  EXPECT_EQ(FailureWithin("a chain of 24 libraries each included twice",
                          [&] { top.LoadFromFile(File("D0.tdl")); }),
            "(no failure)");
  ASSERT_EQ(top.Includes().Count(), 2);
  // Both branches point to the same loaded D1 object, not to two copies.
  EXPECT_EQ(top.Includes()[0]->Includes()[0], top.Includes()[1]->Includes()[0]);
  EXPECT_NE(top.FindById(kEntry), nullptr);
  TTypeList list;
  top.FillTypeList(list, false, false);
  // D0 itself holds no types, so the listing shows only the included Header and Entry.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Header", "Entry"}));
}

TEST_F(TypeLibFiles, ANewerVersionOnlyWarns) {
  // Version 3 is written here, newer than the version-1 documents the other tests write.
  ComPtr<IArborData> doc = NewDocument("{33333333-0000-0000-0000-000000000009}", "Future", 3);
  Save(doc.Get(), File("future.tdl"));
  QString message;
  // Answers the warning box with OK and keeps its text.
  AnswerMessage("mbOK", &message);
  TTypeLib lib;
  lib.LoadFromFile(File("future.tdl"));
  EXPECT_EQ(message, "This library has been saved by the version newer then this one!");
  EXPECT_EQ(lib.Name, "Future");
}

TEST_F(TypeLibFiles, DamagedLibrariesAreRefusedAndLeaveNothing) {
  std::ofstream(File("garbage.tdl")) << "not a tree document at all";
  // 33 kB that claim to unpack to 33 MB, more than a library holds.
  const std::vector<std::uint8_t> huge = TArborBytes::PackedClaiming(33 << 20);
  std::ofstream(File("huge.tdl"), std::ios::binary)
      .write(reinterpret_cast<const char*>(huge.data()), static_cast<std::streamsize>(huge.size()));
  const auto write = [&](const char* name, const std::function<void(IArborData*)>& damage) {
    ComPtr<IArborData> doc = NewDocument("{33333333-0000-0000-0000-000000000003}", name);
    damage(doc.Get());
    Save(doc.Get(), File(name));
  };
  const auto set = [](IArborData* doc, const char16_t* path, const char16_t* name,
                      const OleVariant& value) {
    OleCheck(doc->SetValue(BStr(path), BStr(name), value));
  };
  write("badid.tdl",
        [&](IArborData* doc) { set(doc, u"custom", u"id", OleVariant("{nonsense}")); });
  // The element id has too few groups to parse as a GUID.
  write("badelid.tdl", [&](IArborData* doc) {
    set(doc, u"types\\A", u"k", OleVariant(LONG(tkArray)));
    set(doc, u"types\\A", u"n", OleVariant("A"));
    set(doc, u"types\\A", u"elid", OleVariant("{12345678-1234-1234-1234}"));
  });
  write("badrow.tdl", [&](IArborData* doc) {
    set(doc, u"types\\R", u"k", OleVariant(LONG(tkRow)));
    set(doc, u"types\\R", u"row", OleVariant(LONG(9)));
  });
  write("negative.tdl", [&](IArborData* doc) {
    set(doc, u"types\\A", u"k", OleVariant(LONG(tkArray)));
    set(doc, u"types\\A", u"dim", OleVariant(LONG(-2)));
    set(doc, u"types\\A", u"elid", OleVariant(GuidToString(kByte)));
  });
  // Loop holds Many by value, and Many holds two Loop values, so the type would contain itself.
  write("itself.tdl", [&](IArborData* doc) {
    TTypeLib lib;
    AddStruct(lib, "Loop", kDisk, {{"Next", kTable}});
    AddArray(lib, "Many", kTable, kDisk, 2);
    SaveTypes(doc, lib);
  });
  write("unregistered.tdl", [&](IArborData* doc) { Include(doc, "Nowhere"); });
  // Two libraries that include each other.
  write("cycle_a.tdl", [&](IArborData* doc) { Include(doc, "CycleB"); });
  write("cycle_b.tdl", [&](IArborData* doc) { Include(doc, "CycleA"); });
  Register("CycleA", File("cycle_a.tdl"));
  Register("CycleB", File("cycle_b.tdl"));
  // Special files, opened directly and as an include.
  const std::vector<std::string> special = SpecialFiles(File(""));
  std::filesystem::create_symlink(special[1], File("zero.tdl"));
  std::filesystem::create_symlink(special[0], File("fifo.tdl"));
  write("includesfifo.tdl", [&](IArborData* doc) { Include(doc, "Fifo"); });
  Register("Fifo", special[0]);

  const std::pair<const char*, std::string> cases[] = {
      {"garbage.tdl", "garbage.tdl"},
      {"huge.tdl", "Storage data too large: it unpacks to 34603008 bytes"},
      {"missing.tdl", "missing.tdl"},
      {"badid.tdl", "\"{nonsense}\" is not a valid GUID (library)"},
      {"badelid.tdl", "is not a valid GUID (element of array \"A\")"},
      {"badrow.tdl", "has the unknown kind 9"},
      {"negative.tdl", "the negative dimension -2"},
      {"itself.tdl", "contains itself"},
      {"unregistered.tdl", "\"Nowhere\" is not registered"},
      {"cycle_a.tdl", "Type definition library \"" + File("cycle_a.tdl") + "\" includes itself"},
      {"zero.tdl", "It is a character device, not a regular file"},
      {"fifo.tdl", "It is a FIFO, not a regular file"},
  };
  // Every refusal must name the file and leave the library without types and without includes.
  for (const auto& [file, expected] : cases) {
    TTypeLib lib;
    const std::string failure = FailureWithin(file, [&] { lib.LoadFromFile(File(file)); });
    EXPECT_NE(failure.find(expected), std::string::npos) << file << ": " << failure;
    EXPECT_NE(failure.find(file), std::string::npos) << file << ": " << failure;
    EXPECT_EQ(lib.Count(), 0) << file;
    EXPECT_EQ(lib.Includes().Count(), 0) << file;
  }
  TTypeLib lib;
  // Here the FIFO is reached only through an include, not opened directly.
  EXPECT_NE(FailureWithin("includesfifo.tdl", [&] { lib.LoadFromFile(File("includesfifo.tdl")); })
                .find("It is a FIFO, not a regular file"),
            std::string::npos);
  EXPECT_EQ(lib.Count(), 0);
}

// --- Expressions -----------------------------------------------------------------------------

constexpr GUID kProbe = MakeGuid("{44444444-0000-0000-0000-000000000001}");
constexpr GUID kInner = MakeGuid("{44444444-0000-0000-0000-000000000002}");
constexpr GUID kWords = MakeGuid("{44444444-0000-0000-0000-000000000003}");
constexpr GUID kInners = MakeGuid("{44444444-0000-0000-0000-000000000004}");

// Probe: A BYTE, B WORD, C DWORD, H Inner{Size DWORD}, Arr array[3] of WORD,
// S array[2] of Inner, then X, a computed DWORD with the expression under test.
struct TExpressionCase {
  const char* text;
  // A value means evaluation must succeed with that result; a message may come from parsing or
  // from evaluation.
  std::variant<std::int32_t, const char*> result;  // a value or the failure's message
};

TEST(TemplateExpressions, CaseTable) {
  // A=05, B=0102, C=FFFFFFFE, H.Size=10, Arr=7,8,9, S[0].Size=100, S[1].Size=200.
  const std::vector<BYTE> data = {0x05, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x0A, 0,   0, 0, 7, 0,
                                  8,    0,    9,    0,    100,  0,    0,    0,    200, 0, 0, 0};
  // "$10 < 2" is 16 shifted left by 2, which is 64. "0 - 1 > 28" shifts 0xFFFFFFFF right with zero
  // fill, giving 15. In "Arr[A - 3]", 5 - 3 indexes the third word, 9. "2147483647 + 1" wraps to
  // INT32_MIN. The expected 0 for "7 % 3 | 8 ^ 1 & 3" follows from 1 | 8 = 9, 9 ^ 1 = 8 and 8 & 3
  // = 0, applied left to right. "-1" is refused because there is no unary minus.
  const TExpressionCase cases[] = {
      {"1 + 2 * 3", 9},
      {"$10 < 2", 64},
      {"0 - 1 > 28", 15},
      {"(1 + 2) * (3 + 4)", 21},
      {"A + B", 5 + 0x0102},
      {"C", -2},
      {"H.Size * 2", 20},
      {"Arr[2] - Arr[0]", 2},
      {"Arr[A - 3]", 9},
      {"S[1].Size", 200},
      {"$FFFFFFFF", -1},
      {"2147483647 + 1", INT32_MIN},
      {"7 % 3 | 8 ^ 1 & 3", 0},
      {"-1", "Wrong syntax"},
      {"1 +", "Unexpected end of exception"},
      {"(1 + 2", "\")\" is expected"},
      {"Arr[1", "\"]\" is expected"},
      {"1 2", "Wrong syntax"},
      {"12ab", "Wrong syntax"},
      {"1 # 2", "Wrong symbol #"},
      {"1 : 2", "Wrong syntax"},
      {"4294967296", "'4294967296' is not a valid integer value"},
      {"Nope", "Unknown identifier \"Nope\""},
      {"A.Size", "Field has not a structural type"},
      {"A[0]", "Field has not an array type"},
      {"H.", "Field is expected"},
      {"1 + H", "Operand in not applicable to this operation type"},
      {"Arr[H]", "Array indexing expression must have an integer type"},
      {"Arr[3]", "Index expression has value (3/3) out of data"},
      {"S[5].Size", "Index expression has value (5/2) out of data"},
      {"10 / (A - 5)", "Division by zero"},
      {"10 % 0", "Division by zero"},
      {"$80000000 / (0 - 1)", "Integer overflow"},
      {"X", "Deadlock was detected"},
      {"Later", "Field Later not found in parent struct"},
  };
  for (const TExpressionCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case gets a fresh library, so a field error stored by one expression never reaches the
    // next.
    TTypeLib lib;
    AddBuiltInRows(lib);
    AddStruct(lib, "Inner", kInner, {{"Size", kDWord}});
    AddArray(lib, "Words", kWords, kWord, 3);
    AddArray(lib, "Inners", kInners, kInner, 2);
    TTypeDefStruct* probe = AddStruct(lib, "Probe", kProbe,
                                      {{"A", kByte},
                                       {"B", kWord},
                                       {"C", kDWord},
                                       {"H", kInner},
                                       {"Arr", kWords},
                                       {"S", kInners},
                                       {"X", kDWord, 0, "", c.text},
                                       {"Later", kByte}});
    Prepare(lib);
    TStructField* x = probe->FieldByName("X");
    // Parse errors are stored on the field when the library is prepared. A case that expects a
    // message passes here when parsing already failed with that text.
    if (const auto* message = std::get_if<const char*>(&c.result); message && x->Error) {
      EXPECT_EQ(x->ErrorMessage, *message);
      continue;
    }
    ASSERT_FALSE(x->Error) << x->ErrorMessage;
    TDataAccTree tree(probe, static_cast<std::int64_t>(data.size()), data.data());
    tree.Build();
    ASSERT_EQ(tree.Count(), 1);
    const TDataAccNode& top = *tree[0];
    // Evaluation runs against the top node of a freshly built tree; a failure inside is caught and
    // returned as text for the message check below.
    const std::string failure = FailureOf([&] {
      const std::int32_t value = x->Value().Evaluate(top);
      ASSERT_TRUE(std::holds_alternative<std::int32_t>(c.result)) << "got " << value;
      EXPECT_EQ(value, std::get<std::int32_t>(c.result));
    });
    if (const auto* message = std::get_if<const char*>(&c.result)) {
      EXPECT_EQ(failure, *message);
    }
  }
}

TEST(TemplateExpressions, DeepNestingIsRefusedAndShallowNestingParses) {
  constexpr GUID kLink = MakeGuid("{44444444-0000-0000-0000-000000000005}");
  const auto repeat = [](const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  // Walks a self-reference 100001 times before reading A.
  const std::string chain = "Next" + repeat(".Next", 100000) + ".A";
  const struct {
    std::string text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {repeat("(", 200000) + "1" + repeat(")", 200000), "nested deeper than 256 levels"},
      {repeat("Arr[", 100000) + "0" + repeat("]", 100000), "nested deeper than 256 levels"},
      {chain, "nested deeper than 256 levels"},
      {repeat("(", 100) + "1" + repeat(")", 100), nullptr},
      {repeat("Arr[", 100) + "0" + repeat("]", 100), nullptr},
      {"Next" + repeat(".Next", 100) + ".A", nullptr},
  };
  // Each nesting form has one case far beyond the 256-level limit, which must be refused, and one
  // case of 100 levels, which must parse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    TTypeLib lib;
    AddBuiltInRows(lib);
    AddArray(lib, "Words", kWords, kWord, 3);
    // A link holds no other link by value: the count makes it a reference only.
    TTypeDefStruct* link = AddStruct(lib, "Link", kLink,
                                     {{"A", kByte},
                                      {"Arr", kWords},
                                      {"Next", kLink, 0, "", "", "1"},
                                      {"X", kDWord, 0, "", c.text.c_str()}});
    Prepare(lib);
    const TStructField* x = link->FieldByName("X");
    EXPECT_EQ(x->Error, c.error != nullptr) << x->ErrorMessage;
    if (c.error) {
      EXPECT_NE(x->ErrorMessage.find(c.error), std::string::npos) << x->ErrorMessage;
    }
  }
}

// Structures nested `levels` deep, each of four fields of the one below, over four bytes.
TTypeDefStruct* AddNestedStructures(TTypeLib& lib, int levels) {
  // The bottom level is built from BYTE, and each level after it is built from the one before.
  GUID below = kByte;
  TTypeDefStruct* type = nullptr;
  for (int level = 0; level < levels; ++level) {
    GUID id = kProbe;
    // Gives each level its own id by changing Data2 to level + 1.
    id.Data2 = static_cast<WORD>(level + 1);
    type = AddStruct(lib, "", id, {{"A", below}, {"B", below}, {"C", below}, {"D", below}});
    type->Name = "S" + std::to_string(level);
    below = id;
  }
  return type;
}

// 20 levels of four fields each add up to 4^20 = 2^40 bytes, a size that must come from reusing
// each level's size rather than visiting every byte.
TEST(TemplateLibraries, SizesAndCleanUpTakeOneStepPerType) {
  TTypeLib lib;
  AddBuiltInRows(lib);
  TTypeDefStruct* top = AddNestedStructures(lib, 20);
  Prepare(lib);
  EXPECT_EQ(FailureWithin("the size of 20 nested structures",
                          [&] {
                            EXPECT_EQ(top->GetSize(), std::int64_t{1} << 40);  // 4^20 bytes
                          }),
            "(no failure)");

  // 2,000 unnamed arrays, each the element of the next: unused ones go, used ones stay.
  for (const bool used : {false, true}) {
    SCOPED_TRACE(used);
    TTypeLib chain;
    AddBuiltInRows(chain);
    GUID element = kByte;
    for (int i = 0; i < 2000; ++i) {
      // Each array gets its own id through Data2 and takes the one before as its element, so every
      // array in the chain is two of the previous one.
      GUID id = kInners;
      id.Data2 = static_cast<WORD>(i + 1);
      AddArray(chain, "", id, element, 2);
      element = id;
    }
    if (used) AddStruct(chain, "User", kProbe, {{"Chain", element}});
    ComPtr<IArborData> doc = NewDocument("{33333333-0000-0000-0000-000000000009}", "Chain");
    SaveTypes(doc.Get(), chain);
    TTypeLib loaded;
    EXPECT_EQ(FailureWithin("the clean-up of 2,000 unnamed arrays",
                            [&] { loaded.LoadFromStorage(doc.Get()); }),
              "(no failure)");
    // Four built-in rows remain when the chain is unused. With User, all 2000 arrays and User
    // itself stay too.
    EXPECT_EQ(loaded.Count(), used ? 4 + 2000 + 1 : 4);
    if (used) {
      EXPECT_EQ(loaded.FindById(kProbe)->GetDescription().substr(0, 32),
                "Chain:array[2] of array[2] of ar");
    }
  }
}

// Type identifiers whose first eight bytes are multiples of the bucket count of an index that
// holds them all, the rest zero: what a hash of those bytes puts into one bucket.
TEST(TemplateLibraries, CraftedTypeIdsSpreadOverTheIndexBuckets) {
  constexpr std::uint64_t kIds = 2000;
  std::unordered_map<GUID, int, TKeyedHash> index;
  for (std::uint64_t i = 0; i < kIds; ++i) index[GUID{static_cast<std::uint32_t>(i), 1, 0, {}}];
  // Reads the bucket count of a table already holding all the ids, so that the crafted ids below
  // go into the same number of buckets.
  const std::uint64_t buckets = index.bucket_count();
  index.clear();
  for (std::uint64_t i = 0; i < kIds; ++i) {
    // The first eight bytes are i times the bucket count, spread over Data1, Data2 and Data3. A
    // hash that takes only those bytes modulo the bucket count would put every id into bucket
    // zero.
    const std::uint64_t firstBytes = i * buckets;
    index[GUID{static_cast<std::uint32_t>(firstBytes),
               static_cast<std::uint16_t>(firstBytes >> 32),
               static_cast<std::uint16_t>(firstBytes >> 48),
               {}}];
  }
  // The bucket sizes mean something only if the table did not rehash into a different bucket
  // count.
  ASSERT_EQ(index.bucket_count(), buckets);
  std::size_t longest = 0;
  for (std::size_t bucket = 0; bucket < index.bucket_count(); ++bucket)
    longest = std::max(longest, index.bucket_size(bucket));
  EXPECT_LT(longest, 16u);
}

// The identifier of crafted type `index`.
std::string CraftedId(int index) {
  // Only Data1 varies, so crafted ids differ from each other and from kProbe's other fields never.
  GUID id = kProbe;
  id.Data1 = static_cast<std::uint32_t>(index);
  return GuidToString(id);
}

// A library document written as bytes: the rows BYTE and DWORD, then `arrays` arrays A0, A1, ...
// each of one element of the one before (A0 of BYTE), then, when `fields` is not 0, a structure
// "Chain" of DWORD fields F0, F1, ... each computed from the one before (F0 is `first`), or with
// `forward` from the one after (the last is `first`).
std::vector<std::uint8_t> CraftedLibrary(int arrays, int fields, bool forward = false,
                                         const std::string& first = "0") {
  TArborBytes document;
  // The second argument is the node's child count and the third its value count; children and
  // values must follow in exactly that number and order.
  document.Node("root", 3, 0);
  document.Node("custom", 0, 3).Int("version", 1).Str("id", CraftedId(0)).Str("name", "Crafted");
  document.Node("types", 2 + arrays + (fields ? 1 : 0), 0);
  document.Node("T0", 0, 3).Int("k", tkRow).Str("n", "BYTE").Int("row", rkByte);
  document.Node("T1", 0, 3).Int("k", tkRow).Str("n", "DWORD").Int("row", rkDWord);
  for (int i = 0; i < arrays; ++i)
    document.Node("A" + std::to_string(i), 0, 5)
        .Int("k", tkArray)
        .Str("n", "A" + std::to_string(i))
        .Str("id", CraftedId(i + 1))
        .Int("dim", 1)
        .Str("elid", i == 0 ? GuidToString(kByte) : CraftedId(i));
  if (fields) {
    document.Node("S", 1, 3).Int("k", tkStruct).Str("n", "Chain").Str("id", CraftedId(arrays + 1));
    document.Node("Flds", fields, 0);
    for (int i = 0; i < fields; ++i) {
      document.Node("F" + std::to_string(i), 1, 3)
          .Str("n", "F" + std::to_string(i))
          .Str("id", GuidToString(kDWord))
          .Int("opts", 0);
      // Normally F0 is first and each Fi is F(i-1) + 1. With forward, the last field is first and
      // each Fi is F(i+1) + 1, so F0 depends on the whole chain after it.
      document.Node("Expr", 0, 3)
          .Str("Off", "")
          .Str("Val", i == (forward ? fields - 1 : 0)
                          ? first
                          : "F" + std::to_string(forward ? i + 1 : i - 1) + " + 1")
          .Str("Num", "");
    }
  }
  document.Node("include", 0, 0);
  return document.Get();
}

// Libraries of long chains load and are sized, and a structure of computed values is laid over
// data and shown, in time in proportion to their size: the size of each type is worked out once
// and kept by its library, and each computed value once by its tree. Values computed from later
// ones, whose chain cannot be worked out one link at a time, refuse the structure once when the
// chain is deeper than the stack can take; values that fail because the value they are computed
// from fails all show that failure, however long the chain.
TEST(TemplateLibraries, CraftedChainsLoadInTimeProportionalToTheirSize) {
  const std::vector<BYTE> data(64, 1);
  // The forward chain needs 20000 nested evaluations to reach F0, which is over the 256-level
  // limit, so the whole build is refused once.
  const std::string tooDeep =
      "Field \"F0\" decode error: Computed values refer to each other deeper than 256 levels";
  // When the first link divides by zero, each of the 20000 rows shows that failure.
  const std::map<std::string, int> divided = {{"Division by zero", 20000}};  // every row
  const struct {
    const char* Name;
    int Arrays, Fields;
    bool Forward;
    std::string First;                // the value of the chain's first link
    std::string LastType, LastValue;  // the last type's name, and the value of its last node
    std::map<std::string, int> RowFailures = {};  // the failures the rows show, with their count
    std::string Failure = "(no failure)";
  } cases[] = {
      {"a chain of 6,000 named arrays", 6000, 0, false, "0", "A5999", ""},
      {"a forward chain of 20,000 computed values", 0, 20000, true, "0", "Chain", "", {}, tooDeep},
      {"a chain of 20,000 computed values", 0, 20000, false, "0", "Chain", "00004E1F"},  // 19,999
      {"a chain of 20,000 values from 1 / 0", 0, 20000, false, "1 / 0", "Chain", "", divided},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = CraftedLibrary(c.Arrays, c.Fields, c.Forward, c.First);
    ComPtr<IArborData> document = CoArborData::Create();
    TTypeLib library;
    std::string lastValue;
    std::map<std::string, int> rowFailures;
    EXPECT_EQ(FailureWithin(c.Name,
                            [&] {
                              OleCheck(document->LoadFromVariant(
                                  OleVariant::FromBytes(bytes.data(), bytes.size())));
                              library.LoadFromStorage(document.Get());
                              // The last type in the document, either the last array or the Chain
                              // structure.
                              TTypeDef* last = library.Types(library.Count() - 1);
                              if (!c.Fields) {
                                // The last array's size sizes the chain below it, the DWORD
                                // row aside.
                                EXPECT_EQ(last->GetSize(), 1);
                                for (int i = 0; i < library.Count(); ++i)
                                  EXPECT_EQ(library.KnownSize(library.Types(i)) != nullptr, i != 1);
                                for (int i = 0; i < library.Count(); ++i)
                                  EXPECT_EQ(library.Types(i)->GetSize(), i == 1 ? 4 : 1);
                                return;
                              }
                              TDataAccTree tree(last, static_cast<std::int64_t>(data.size()),
                                                data.data());
                              tree.Build();
                              for (const auto& node : *tree[0]) {
                                const std::string failure =
                                    FailureOf([&] { lastValue = GetNodeValueText(*node); });
                                // Counts each distinct failure text. lastValue keeps the last
                                // value that succeeded, so it stays empty when every row fails or
                                // when the build itself fails.
                                if (failure != "(no failure)") ++rowFailures[failure];
                              }
                            }),
              c.Failure)
        << c.Name;
    EXPECT_EQ(library.Count(), 2 + c.Arrays + (c.Fields ? 1 : 0)) << c.Name;
    EXPECT_EQ(library.Types(library.Count() - 1)->Name, c.LastType) << c.Name;
    EXPECT_EQ(lastValue, c.LastValue) << c.Name;
    EXPECT_EQ(rowFailures, c.RowFailures) << c.Name;
  }
}

// --- The data access tree --------------------------------------------------------------------

class DataTree : public ::testing::Test {
 protected:
  DataTree() { AddBuiltInRows(FLib); }

  // Replaces the data and the tree. The returned top node stays valid only until the next call.
  const TDataAccNode& BuildOver(TTypeDef* type, const std::vector<BYTE>& data) {
    FData = data;
    FTree =
        std::make_unique<TDataAccTree>(type, static_cast<std::int64_t>(FData.size()), FData.data());
    FTree->Build();
    return *(*FTree)[0];
  }

  TTypeLib FLib;
  std::vector<BYTE> FData;
  std::unique_ptr<TDataAccTree> FTree;
};

// The array's declared dimension is 0, so its length comes from the count expression "N".
TEST_F(DataTree, CountExpressionLaysTheArrayOrEndsWithATerminator) {
  AddArray(FLib, "", kWords, kWord, 0);
  TTypeDefStruct* type =
      AddStruct(FLib, "Rec", kProbe, {{"N", kWord}, {"Arr", kWords, 0, "", "", "N"}});
  Prepare(FLib);
  // N = 2 lays two words from offset 2, read little-endian as BBAA and DDCC, so the whole
  // structure is 6 bytes.
  const TDataAccNode& top = BuildOver(type, {0x02, 0x00, 0xAA, 0xBB, 0xCC, 0xDD});
  ASSERT_EQ(top.Count(), 2);
  EXPECT_EQ(top[1]->Offset(), 2);
  EXPECT_EQ(top[1]->ElementCount, 2);
  EXPECT_EQ(GetNodeSize(*top[1]), 4);
  EXPECT_EQ(GetNodeTypeText(*top[1]), "array[2] of WORD");
  EXPECT_EQ(GetNodeValueText(*top[1]), "BBAA-DDCC");
  EXPECT_EQ(GetNodeSize(top), 6);

  // Only 3 bytes follow N, too few for two words, so the array node becomes a terminator with
  // offset -1.
  const TDataAccNode& cut = BuildOver(type, {0x02, 0x00, 0xAA, 0xBB, 0xCC});
  ASSERT_EQ(cut.Count(), 2);
  EXPECT_TRUE(cut[1]->IsTerminator());
  EXPECT_EQ(cut[1]->Offset(), -1);
}

TEST_F(DataTree, DecodeErrorsNameTheField) {
  AddArray(FLib, "", kWords, kWord, 0);
  AddStruct(FLib, "Inner", kInner, {{"Size", kDWord}});
  AddArray(FLib, "", kInners, kInner, 3);
  constexpr GUID kLater = MakeGuid("{55555555-0000-0000-0000-000000000001}");
  constexpr GUID kIndexed = MakeGuid("{55555555-0000-0000-0000-000000000002}");
  constexpr GUID kNegative = MakeGuid("{55555555-0000-0000-0000-000000000003}");
  constexpr GUID kHuge = MakeGuid("{55555555-0000-0000-0000-000000000004}");
  constexpr GUID kEmpty = MakeGuid("{55555555-0000-0000-0000-000000000005}");
  constexpr GUID kEmpties = MakeGuid("{55555555-0000-0000-0000-000000000006}");
  TTypeDefStruct* later =
      AddStruct(FLib, "Later", kLater, {{"Arr", kWords, 0, "", "", "Cnt"}, {"Cnt", kByte}});
  TTypeDefStruct* indexed =
      AddStruct(FLib, "Indexed", kIndexed, {{"S", kInners}, {"V", kDWord, 0, "", "S[5].Size"}});
  // The fourth field value is an offset expression, and it gives -4, outside the data.
  TTypeDefStruct* negative = AddStruct(FLib, "Negative", kNegative, {{"B", kByte, 0, "0 - 4"}});
  AddStruct(FLib, "Empty", kEmpty, {});
  AddArray(FLib, "", kEmpties, kEmpty, 0);
  // Empty has no fields, so each element takes zero bytes, and only the node limit stops $7FFFFFFF
  // of them.
  TTypeDefStruct* huge = AddStruct(FLib, "Huge", kHuge, {{"E", kEmpties, 0, "", "", "$7FFFFFFF"}});
  Prepare(FLib);
  const std::vector<BYTE> data(64, 1);
  const std::pair<TTypeDef*, const char*> cases[] = {
      {later, "Field \"Arr\" decode error: Field Cnt not found in parent struct"},
      {negative, "Field \"B\" decode error: Offset -4 is out of data"},
      // Zero-byte elements: as many nodes as 64 bytes of data may have.
      {huge, "Field \"E\" decode error: The structure has more than 65792 nodes"},
  };
  for (const auto& [type, message] : cases)
    EXPECT_EQ(FailureOf([&] { BuildOver(type, data); }), message) << type->Name;

  // The index is checked when the value is read, not when the tree is built, so Build succeeds
  // here.
  const TDataAccNode& top = BuildOver(indexed, data);
  EXPECT_EQ(FailureOf([&] { GetNodeValueText(*top[1]); }),
            "Index expression has value (5/3) out of data");
}

// A template may hold a million computed values that fail: each failure is worked out once and
// carried as a result while the tree is built and while its cells are shown, not raised once a
// value, and the cells show the texts a raise would give.
TEST_F(DataTree, FailingComputedValuesAreShownWithoutARaiseEach) {
  constexpr GUID kElement = MakeGuid("{77777777-0000-0000-0000-000000000001}");
  constexpr GUID kElements = MakeGuid("{77777777-0000-0000-0000-000000000002}");
  AddArray(FLib, "", kWords, kWord, 2);
  AddStruct(FLib, "Element", kElement,
            {{"D", kDWord},
             {"W", kWords},
             {"Divided", kDWord, 0, "", "D / 0"},
             {"FromDivided", kDWord, 0, "", "Divided + 1"},
             {"Itself", kDWord, 0, "", "Itself"},
             {"Outside", kDWord, 0, "", "W[D]"},
             {"FromLater", kDWord, 0, "", "Later"},
             {"Later", kByte}});
  constexpr int kElementCount = 1000;
  // Each element is D (4 bytes), W (4) and Later (1), so 9 bytes; the computed fields take none.
  AddArray(FLib, "", kElements, kElement, kElementCount);
  TTypeDefStruct* top = AddStruct(FLib, "Top", kProbe, {{"All", kElements}});
  Prepare(FLib);

  // The difference in throw counts shows the build and the cell reads below raised nothing.
  const long raisedBefore = gRaised;
  const TDataAccNode& all = *BuildOver(top, std::vector<BYTE>(9 * kElementCount, 7))[0];
  std::map<std::string, int> shown;  // "name: text", with the cells that show it
  for (const auto& element : all)
    for (const auto& field : *element) ++shown[field->Name() + ": " + GetNodeValueCellText(*field)];
  EXPECT_EQ(gRaised - raisedBefore, 0);

  // D reads 0x07070707, which is 117901063, so W[D] falls outside the two words of W. Itself
  // refers to itself. FromDivided takes on Divided's failure. FromLater reads Later, which comes
  // after it.
  const std::map<std::string, int> expected = {
      {"D: 07070707", kElementCount},
      {"W: 0707-0707", kElementCount},
      {"Divided: Division by zero", kElementCount},
      {"FromDivided: Division by zero", kElementCount},
      {"Itself: Deadlock was detected", kElementCount},
      {"Outside: Index expression has value (117901063/2) out of data", kElementCount},
      {"FromLater: 00000007", kElementCount},
      {"Later: 07", kElementCount},
  };
  EXPECT_EQ(shown, expected);
  // Reading the value text of the last element's fields, unlike the cell text, raises; any failure
  // must carry the same text the cell showed.
  for (const auto& field : *all[kElementCount - 1]) {
    const std::string raised = FailureOf([&] { GetNodeValueText(*field); });
    if (raised != "(no failure)") {
      EXPECT_EQ(raised, GetNodeValueCellText(*field));
    }
  }
}

struct TValueTextCase {
  const char* name;
  GUID type;
  int options;
  std::vector<TMaskInfo> masks;
  std::vector<BYTE> data;
  const char* shown;
};

TEST_F(DataTree, ValueTextsFollowTheFieldOptions) {
  constexpr GUID kBytes64 = MakeGuid("{66666666-0000-0000-0000-000000000001}");
  constexpr GUID kBytes3 = MakeGuid("{66666666-0000-0000-0000-000000000002}");
  AddArray(FLib, "", kBytes64, kByte, 64);
  AddArray(FLib, "", kBytes3, kByte, 3);
  std::vector<BYTE> text(64);
  // The first two bytes are tabs and the rest are letters from 'c' onward, cycling through the
  // alphabet.
  for (int i = 0; i < 64; ++i) text[i] = static_cast<BYTE>(i < 2 ? 9 : 'a' + i % 26);
  // 0x0012D687 is 1234567, grouped with spaces. An enum value with no matching mask shows as hex
  // without leading zeros, here 0x0203 as "203". With foText, tabs show as dots and the text stops
  // after 40 bytes (2 dots and 38 letters) followed by "...".
  const TValueTextCase cases[] = {
      {"dec", kDWord, foDec, {}, {0x87, 0xD6, 0x12, 0x00}, "1 234 567"},
      {"hex", kDWord, 0, {}, {0x87, 0xD6, 0x12, 0x00}, "0012D687"},
      {"bits", kByte, foBits, {{1, "A"}, {4, "C"}}, {0x07}, "[A,1,C]"},
      {"enum without mask", kWord, foEnum, {{5, "Five"}}, {0x03, 0x02}, "203"},
      {"enum", kWord, foEnum, {{5, "Five"}}, {0x05, 0x00}, "Five"},
      {"sign", kWord, foSign, {}, {0xFE, 0xFF}, "-2"},
      {"hide", kWord, foHide, {}, {0xFE, 0xFF}, ""},
      {"text", kBytes64, foText, {}, text, "..cdefghijklmnopqrstuvwxyzabcdefghijklmn..."},
      {"bytes", kBytes3, 0, {}, {0x0A, 0xFF, 0x00}, "0A-FF-00"},
      {"bytes dec", kBytes3, foDec, {}, {0x0A, 0xFF, 0x00}, "10-255-0"},
  };
  for (const TValueTextCase& c : cases) {
    // A fresh library per case lets each one use its own options and masks on the same type ids.
    TTypeLib lib;
    AddBuiltInRows(lib);
    AddArray(lib, "", kBytes64, kByte, 64);
    AddArray(lib, "", kBytes3, kByte, 3);
    TTypeDefStruct* type =
        AddStruct(lib, "One", kProbe, {{"F", c.type, c.options, "", "", "", c.masks}});
    Prepare(lib);
    std::vector<BYTE> data = c.data;
    TDataAccTree tree(type, static_cast<std::int64_t>(data.size()), data.data());
    tree.Build();
    // The structure's single field is the first child of the top node.
    EXPECT_EQ(GetNodeValueText(*(*tree[0])[0]), c.shown) << c.name;
  }
}

}  // namespace
