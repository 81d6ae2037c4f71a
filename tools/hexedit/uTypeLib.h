// Structure templates: a type definition library (".tdl", a tree-store document) holds rows
// (integers of 1, 2, 4 or 8 bytes), arrays of one element type and structures of fields; the
// library may include other libraries found through the registry. TTypeLib owns its types; the
// library a load began with owns every library the load brought in, each read once however
// often it is included. The structure viewer lays a chosen type over bytes (uDataAccTree.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ssListTypes.h"
#include "platform/com/Guid.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/KeyedHash.h"

struct IArborData;
struct IStorageNode;
class TDataExpression;
class TTypeLib;
class TStructField;

// Where the registry keeps the files of libraries that others include (HKEY_LOCAL_MACHINE),
// one key per name with the string value "file".
inline constexpr char kTypeLibsKey[] = "SOFTWARE\\Marlow Lab\\TypeLibs\\";

enum TTypeKind : int { tkRow = 0, tkStruct = 1, tkArray = 2 };
enum TRowKind : int { rkByte = 0, rkWord = 1, rkDWord = 2, rkQWord = 3 };

// Display options of a field.
enum TFieldOption : int { foText = 1, foDec = 2, foHide = 4, foSign = 8, foBits = 16, foEnum = 32 };
constexpr int kFieldOptionMask = 63;

// A library that cannot be used: a damaged file, a bad reference, an include cycle.
class ETypeLibError : public Exception {
 public:
  using Exception::Exception;
};

class TTypeDef {
 public:
  // Every type lives in its owner's list; TTypeLib::NewType makes and adds it.
  explicit TTypeDef(TTypeLib* owner) : FOwner(owner) {}
  virtual ~TTypeDef() = default;
  TTypeDef(const TTypeDef&) = delete;
  TTypeDef& operator=(const TTypeDef&) = delete;

  TTypeLib* Owner() const noexcept { return FOwner; }
  std::string Name;
  std::string Comment;
  // Left out of its own library's type list; listed where the library is included.
  bool IncludeOnly = false;
  // The type's identifier; a type without one gets a new random one when first asked.
  const GUID& Id();
  bool HasId() const noexcept { return FId.has_value(); }
  void SetId(const GUID& id) { FId = id; }

  // Size in bytes, worked out once per type while its library stays as it is; overflowing sizes
  // raise ETypeLibError.
  virtual std::int64_t GetSize() const = 0;
  virtual TTypeKind GetKind() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual bool IsModified() const { return FModified; }
  virtual bool HasExpressionErrors() const { return false; }
  virtual bool HasUnresolved() const { return false; }
  virtual void ClearModified() { FModified = false; }
  // Gives the type an identifier when it has none, and marks it modified.
  virtual void EnsureId();
  virtual void ResolveReferences() {}
  virtual void ParseExpressions() {}
  // Before the library frees the type: marks the library modified and frees the unnamed types
  // that only this type used.
  virtual void BeforeRemove();
  virtual bool Uses(const TTypeDef* type) const;
  // The type's values at a node path of a library document, under the names the loader reads,
  // and read back from that node; reading changes nothing in the document.
  virtual void SaveToStorage(IArborData* storage, const std::u16string& path) const;
  virtual void LoadFromStorage(IStorageNode& node);
  // The type as a field of it is shown: its name; rows and arrays say more.
  virtual std::string GetTypeText(const TStructField* /*field*/) const { return Name; }

  void SetModified() noexcept { FModified = true; }
  // This type's own flag only, not those of the types it uses.
  void ClearOwnModified() noexcept { FModified = false; }

 protected:
  TTypeLib* FOwner;
  std::optional<GUID> FId;
  bool FModified = false;
};

class TTypeDefRow : public TTypeDef {
 public:
  using TTypeDef::TTypeDef;
  TRowKind RowKind = rkByte;

  static std::int64_t RowSize(TRowKind kind) { return std::int64_t{1} << kind; }
  static const char* BuiltInName(TRowKind kind);
  static GUID BuiltInId(TRowKind kind);

  std::int64_t GetSize() const override { return RowSize(RowKind); }
  TTypeKind GetKind() const override { return tkRow; }
  std::string GetDescription() const override { return {}; }
  void EnsureId() override;
  void SaveToStorage(IArborData* storage, const std::u16string& path) const override;
  void LoadFromStorage(IStorageNode& node) override;
  std::string GetTypeText(const TStructField* field) const override;
};

class TTypeDefArray : public TTypeDef {
 public:
  using TTypeDef::TTypeDef;
  GUID ElementId{};
  TTypeDef* Element = nullptr;  // found by ElementId; none when not found
  std::int32_t Dim = 0;
  bool Invalid = false;

  std::int64_t GetSize() const override;
  TTypeKind GetKind() const override { return tkArray; }
  std::string GetDescription() const override;
  bool IsModified() const override;
  bool HasUnresolved() const override { return Invalid; }
  void ClearModified() override;
  void ResolveReferences() override;
  void BeforeRemove() override;
  bool Uses(const TTypeDef* type) const override { return type && type == Element; }
  void SaveToStorage(IArborData* storage, const std::u16string& path) const override;
  void LoadFromStorage(IStorageNode& node) override;
  std::string GetTypeText(const TStructField* field) const override;
};

struct TMaskInfo {
  std::int32_t Value = 0;  // "M"
  std::string Name;        // "N"
};

class TStructField {
 public:
  TStructField();
  ~TStructField();
  TStructField(const TStructField&) = delete;
  TStructField& operator=(const TStructField&) = delete;

  std::string Name;
  std::string Text;
  GUID TypeId{};
  TTypeDef* Type = nullptr;  // none when TypeId was not found
  int Options = 0;
  std::vector<TMaskInfo> Masks;
  // The texts of the offset ("Off"), value ("Val") and count ("Num") expressions, with their
  // parsed forms (empty text: empty expression).
  std::string OffsetText, ValueText, CountText;
  TDataExpression& Offset() const { return *FOffset; }
  TDataExpression& Value() const { return *FValue; }
  TDataExpression& Count() const { return *FCount; }
  bool HasOffset() const;
  bool HasValue() const;
  bool HasCount() const;
  bool HasAnyExpression() const { return HasOffset() || HasValue() || HasCount(); }
  // One of the expressions failed to parse; its message is kept.
  bool Error = false;
  std::string ErrorMessage;
  bool Modified = false;

  bool Has(TFieldOption option) const { return (Options & option) != 0; }
  // The mask whose value is `value`, or nullptr.
  const TMaskInfo* MaskOf(std::int64_t value) const;

 private:
  std::unique_ptr<TDataExpression> FOffset, FValue, FCount;
};

class TTypeDefStruct : public TTypeDef {
 public:
  using TTypeDef::TTypeDef;
  TObjectList<TStructField> Fields;

  // The field of that name (exact case), or nullptr; its position, or -1.
  TStructField* FieldByName(const std::string& name) const;
  int IndexOfField(const std::string& name) const;

  std::int64_t GetSize() const override;
  TTypeKind GetKind() const override { return tkStruct; }
  std::string GetDescription() const override;
  bool IsModified() const override;
  bool HasExpressionErrors() const override;
  bool HasUnresolved() const override;
  void ClearModified() override;
  void ResolveReferences() override;
  void ParseExpressions() override;
  void BeforeRemove() override;
  bool Uses(const TTypeDef* type) const override;
  void SaveToStorage(IArborData* storage, const std::u16string& path) const override;
  void LoadFromStorage(IStorageNode& node) override;
};

// Fields by name, each structure indexed when first asked for: the many lookups of a library's
// expressions cost a step each. Valid while the structures' fields stay as they are.
class TFieldNames {
 public:
  // The position of the first field of that name (exact case) in `scope`, or -1.
  int IndexOf(const TTypeDefStruct& scope, const std::string& name);

 private:
  std::unordered_map<const TTypeDefStruct*, std::unordered_map<std::string_view, int, TKeyedHash>>
      FIndex;
};

using TTypeLibs = TObjectList<TTypeLib>;
// Names of types with the type objects, as a type list shows them.
using TTypeList = std::vector<std::pair<std::string, TTypeDef*>>;

class TTypeLib {
 public:
  TTypeLib();
  ~TTypeLib();
  TTypeLib(const TTypeLib&) = delete;
  TTypeLib& operator=(const TTypeLib&) = delete;

  const std::string& FileName() const noexcept { return FFileName; }
  GUID Id{};
  std::string Name;

  int Count() const { return FTypes.Count(); }
  TTypeDef* Types(int index) const { return FTypes[index]; }
  // The libraries this one includes, each once, in the order of the document.
  const TTypeLibs& Includes() const noexcept { return FIncludes; }

  // A new type of that kind, added at the end of the list.
  TTypeDef* NewType(TTypeKind kind);
  // Frees the type (BeforeRemove first).
  void RemoveType(TTypeDef* type);
  void Clear();

  // Loads the document and adds the built-in rows that are not there yet. A file that cannot
  // be read or is damaged raises ETypeLibError naming the file, and leaves the library empty.
  void LoadFromFile(const std::string& fileName);
  // Reads a library document (the file name given for messages and include cycles).
  void LoadFromStorage(IArborData* storage);

  // The library's own types, then those of the includes, in order.
  TTypeDef* FindById(const GUID& id) const;
  void FillTypeList(TTypeList& list, bool firstCall, bool withHidden) const;

  bool Modified = false;
  // While a load parses the expressions: the fields by name; nullptr otherwise.
  TFieldNames* ParsingNames() const noexcept { return FParsingNames.get(); }

  // The sizes of this library's types worked out so far. A load, a new or removed type and a
  // resolving of references forget them; the types are not changed otherwise once sized.
  const std::int64_t* KnownSize(const TTypeDef* type) const;
  void RememberSize(const TTypeDef* type, std::int64_t size) const;
  void ForgetSizes() const noexcept {
    if (!FSizes.empty()) FSizes = {};
  }

 private:
  struct TLoad;
  void Load(const std::string& fileName, TLoad& load);
  void LoadStorage(IArborData* storage, TLoad& load);
  void LoadIncludes(IStorageNode* includes, TLoad& load);
  // This library and every library it includes, directly or further down, each once, in the
  // order a search by identifier takes: a library, then its includes in order.
  std::vector<const TTypeLib*> SearchOrder() const;
  void RemoveUnusedUnnamed();
  void CheckContainment() const;

  std::string FFileName;
  TObjectList<TTypeDef> FTypes;
  TTypeLibs FIncludes = TTypeLibs::CreateRefList();
  // In the library a load began with: every library the load brought in.
  TTypeLibs FLoaded;
  mutable std::unordered_map<const TTypeDef*, std::int64_t> FSizes;
  std::unique_ptr<TFieldNames> FParsingNames;
  // While a load resolves references: every type FindById reaches, by identifier.
  struct TTypeIndex;
  std::unique_ptr<TTypeIndex> FResolving;
  void IndexTypes(TTypeIndex& index) const;
};

// Reads a GUID text ("{...}"); a missing or malformed text raises ETypeLibError.
GUID ParseGuidText(const std::string& text, const std::string& what);
