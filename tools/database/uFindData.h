// TFindData: the criteria of a resource search, with its three forms: the criteria collection
// that the database server's Search takes, the values of a request file ("*.rrf", a tree
// document) and the record the search dialog edits. Request files and collections from a host
// are outside input: they are checked whole before anything is handed back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Com.h"
#include "platform/com/Variant.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"

// Profile condition operators, by index as they are stored.
enum TSearchOperator : int {
  soEqual,
  soLess,
  soLessOrEqual,
  soGreater,
  soGreaterOrEqual,
  soIn,
  soContains,
  soExists,
  soNotExists
};
inline constexpr int kSearchOperatorCount = 9;
inline constexpr std::int32_t kAnyModuleKind = -100;       // the search dialog's "[All]"
inline constexpr std::int32_t kRequestAnyModuleKind = -1;  // a request file's default

// "=", "<", ..., "Not exists"; "" for an index out of range.
std::u16string OperatorText(int op);
// "Exists" and "Not exists" compare no value.
inline bool OperatorTakesValue(int op) { return op != soExists && op != soNotExists; }

struct TFindData {
  std::u16string NameText;
  std::uint8_t NameMode = 0;  // 0 equals, 1 contains, 2 begins with, 3 ends with
  bool NameCaseSensetive = false;
  std::int32_t Folder = 0;  // 0 or less: the database root
  bool NestedFlag = true;
  bool DateFlag = false;
  std::uint8_t DateSearchKind = 0;  // 0 creation, 1 modification
  std::uint8_t DateValueKind = 0;   // 0 none, 1 between, 2 last months, 3 last days
  double DateBeg = 0;
  double DateEnd = 0;
  std::int32_t DateLastMons = 0;
  std::int32_t DateLastDays = 0;
  bool ContentFlag = false;
  OleVariant ContentData = OleVariant::Null();  // byte array
  bool ProfileFlag = false;
  // Variant array of conditions, each [name, operator, value]; "Exists" and "Not exists" hold Null.
  OleVariant ProfileData = OleVariant::Null();
  std::int32_t ModuleKind = kRequestAnyModuleKind;  // 0 to 7; anything else: any kind
  bool GroupResults = false;
};

// The profile conditions checked and normalised: Null or Empty stays Null; otherwise a variant
// array of [name (text), operator (0-8), value], the value a string, number, Boolean or date
// ("IN": also an array of such), Null for "Exists" and "Not exists". Raises with the reason.
OleVariant CheckedProfileData(const OleVariant& data);

// The 18 criteria in the server's order.
// Raises when `size` bytes of content to search for (what `what` holds) are more than a content
// search looks for.
void CheckSearchContentSize(std::uint64_t size, const std::string& what);

ComPtr<IVBCollection> FindDataToCollection(const TFindData& data);
// Reads 17 or 18 criteria (an older client's 17 mean no grouping); raises for anything that is
// not criteria and leaves `data` as it was.
void FindDataFromCollection(IVBCollection* criteria, TFindData& data);

// Writes the request-file nodes "Folder" and "Search" under the tree's root.
void SaveFindData(const TFindData& data, const std::u16string& folderKey,
                  const std::u16string& searchKey, IArborData* tree);
// Reads them with the defaults of a record for missing values. A tree without "Search", or a
// value of the wrong type or out of range, raises with the reason; the outputs change only on
// success. `Folder` becomes 0: the folder travels as its key.
void LoadFindData(IArborData* tree, TFindData& data, std::u16string& folderKey,
                  std::u16string& searchKey);

// A request file written compressed (a failed save leaves a former file as it was), and read
// back; a damaged or foreign file raises "Request file \"%s\" can not be loaded: <reason>".
void SaveRequestFile(const std::u16string& fileName, const TFindData& data,
                     const std::u16string& folderKey, const std::u16string& searchKey);
void LoadRequestFile(const std::u16string& fileName, TFindData& data, std::u16string& folderKey,
                     std::u16string& searchKey);
