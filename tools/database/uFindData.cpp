/*
 * Checks, converts and stores search criteria (TFindData) in two outside forms. One is the ordered
 * collection a host and the server exchange, the other a request file whose Folder and Search
 * nodes hold named values. Every reading path checks each value's type and range, raises with a
 * message naming the item, and fills a temporary TFindData that replaces the caller's only at the
 * end, so a failure leaves it unchanged. Profile conditions are validated and rebuilt as
 * zero-based [name, operator, value] arrays. Values the store cannot keep, Null, are left out or
 * written as Empty.
 */
#include "tools/database/uFindData.h"

#include <array>

#include "common/DatabaseSearch.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Exceptions.h"

namespace {

// Indexed by operator number; OperatorText returns "" outside this table.
constexpr std::array<const char16_t*, kSearchOperatorCount> kOperatorTexts = {
    u"=", u"<", u"<=", u">", u">=", u"IN", u"Contains", u"Exists", u"Not exists"};

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

// The value types a condition, or an IN list item, may hold; arrays, objects and unsigned or
// 64-bit numbers are refused.
bool IsSimpleValue(VARTYPE type) {
  switch (type) {
    case VT_BSTR:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BOOL: return true;
    default: return false;
  }
}

// Both Empty and Null mean no value on every reading path.
bool IsNothing(const OleVariant& value) { return value.IsNull() || value.IsEmpty(); }

// The ranges a request file and a host's criteria collection are both held to.
struct TRange {
  std::int32_t Low, High;
  // Both ends inclusive: {0, 3} holds 0 and 3.
  bool Holds(std::int32_t value) const { return value >= Low && value <= High; }
  std::string Text() const {
    return "the range " + std::to_string(Low) + " to " + std::to_string(High);
  }
};
constexpr TRange kNameModes{0, 3};
constexpr TRange kDateSearchKinds{0, 1};
constexpr TRange kDateValueKinds{0, 3};
constexpr TRange kMonthsOrDays{0, INT32_MAX};         // counted back from today
constexpr TRange kModuleKinds{INT32_MIN, INT32_MAX};  // outside 0 to 7: any kind

// A date the dialog and the server can turn into a day: 1 January 100 to 31 December 9999.
bool IsDate(double value) {
  // The range rests on VariantTimeToSystemTime refusing days outside it.
  SYSTEMTIME time{};
  return VariantTimeToSystemTime(value, &time) != FALSE;
}
constexpr char kDateRange[] = "a date between the years 100 and 9999";

// A stored list holds at most kArborArrayLimit elements: a longer one could not be saved again.
void CheckListSize(const OleVariant& list, const std::string& what) {
  // Counted in 64 bits so the widest bounds do not overflow LONG: low 0 and high 2^31-1 give 2^31.
  const std::int64_t count = std::int64_t{list.ArrayHighBound()} - list.ArrayLowBound() + 1;
  if (count > kArborArrayLimit)
    throw Exception("The " + what + " holds " + std::to_string(count) + " items; at most " +
                    std::to_string(kArborArrayLimit) + " can be saved");
}

// An array's elements, whatever its low bound.
std::vector<OleVariant> Elements(const OleVariant& array) {
  std::vector<OleVariant> items;
  for (LONG i = array.ArrayLowBound(); i <= array.ArrayHighBound(); ++i)
    items.push_back(array.ArrayGet(i));
  return items;
}

OleVariant VariantArray(const std::vector<OleVariant>& items) {
  // Always zero-based, whatever the bounds of the arrays it is built from.
  OleVariant result = OleVariant::AdoptArray(
      SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size())));
  for (std::size_t i = 0; i < items.size(); ++i) result.ArrayPut(static_cast<LONG>(i), items[i]);
  return result;
}

OleVariant CheckedCondition(const OleVariant& condition, std::size_t index) {
  const std::string where = "profile condition " + std::to_string(index + 1);
  // Exactly three elements: high minus low must be 2, whatever the low bound.
  if (!condition.IsArray() || condition.ArrayHighBound() - condition.ArrayLowBound() != 2)
    throw Exception("The " + where + " is not a name, an operator and a value");
  const std::vector<OleVariant> parts = Elements(condition);
  if (parts[0].Type() != VT_BSTR || parts[0].ToWide().empty())
    throw Exception("The " + where + " has no parameter name");
  // Whole numbers in other types, such as a double 3.0, are refused rather than converted.
  if (parts[1].Type() != VT_I4 && parts[1].Type() != VT_I2 && parts[1].Type() != VT_UI1)
    throw Exception("The operator of the " + where + " is not a number");
  const LONG op = parts[1].ToInt();
  if (op < 0 || op >= kSearchOperatorCount)
    throw Exception("The " + where + " has the unknown operator " + std::to_string(op));
  OleVariant value = parts[2];
  // Valueless operators drop any value to Null. An array is accepted only with IN, as a variant
  // array of simple values. A single value with IN, or an array with any other operator, goes
  // through the simple-type check, which refuses arrays.
  if (!OperatorTakesValue(op)) {
    value = OleVariant::Null();
  } else if (value.IsArray() && op == soIn) {
    if (value.Type() != (VT_ARRAY | VT_VARIANT))
      throw Exception("The value list of the " + where + " is not a list");
    CheckListSize(value, "value list of the " + where);
    for (const OleVariant& item : Elements(value))
      if (!IsSimpleValue(item.Type()))
        throw Exception("The value list of the " + where + " holds a value of no search type");
  } else if (!IsSimpleValue(value.Type())) {
    throw Exception("The value of the " + where + " is of no search type");
  }
  // The operator is rebuilt from the LONG, so the stored type is the same whatever integer type
  // came in.
  return OleVariant::ArrayOf({parts[0], OleVariant(op), value});
}

// The value as the tree store keeps it: Null has no stored form, so a condition without a
// value keeps Empty there (read back as Null).
OleVariant StorableProfileData(const OleVariant& data) {
  // No conditions stores nothing (Empty), and Empty loads back as Null.
  if (IsNothing(data)) return OleVariant();
  std::vector<OleVariant> conditions = Elements(data);
  for (OleVariant& condition : conditions) {
    std::vector<OleVariant> parts = Elements(condition);
    // Only a three-part condition's Null value is replaced; other parts are copied unchanged.
    if (parts.size() == 3 && parts[2].IsNull()) parts[2] = OleVariant();
    condition = VariantArray(parts);
  }
  return VariantArray(conditions);
}

// Raises when a block of bytes to search for is longer than the search dialog takes.
void CheckContentSize(const OleVariant& content, const std::string& what) {
  // Null content is not an array and passes; a byte array is counted from its own bounds.
  if (content.IsArray())
    CheckSearchContentSize(
        static_cast<std::uint64_t>(content.ArrayHighBound() - content.ArrayLowBound() + 1), what);
}

// --- criteria collection

// Criterion `index` of a host's collection converted to `type`.
OleVariant Criterion(const std::vector<OleVariant>& items, std::size_t index, VARTYPE type) {
  try {
    // The item is coerced, so a text "3" read as VT_I4 gives 3. Any exception from the conversion
    // is raised again with the criterion's index.
    return items[index].ChangeType(type);
  } catch (const std::exception& e) {
    throw Exception("Search criterion " + std::to_string(index) + ": " + e.what());
  }
}

// --- request file

constexpr char16_t kFolderNode[] = u"Folder";
constexpr char16_t kSearchNode[] = u"Search";
// A request holds some twenty values, the bytes of its content search and its profile
// conditions, four items each and at most kArborArrayLimit of them: all conditions with short
// value lists fit within these.
constexpr TArborLoadLimits kRequestLoadLimits{64 << 20, 1 << 20};

// Returns nil for a missing child; only a failure to reach the root raises.
ComPtr<IStorageNode> ChildNode(IArborData* tree, const char16_t* name) {
  ComPtr<IStorageNode> root, node;
  OleCheck(tree->get_Root(&root));
  // A missing child is no error here: the caller decides.
  if (FAILED(root->ChildByNane(BStr(name).Get(), &node))) return nullptr;
  return node;
}

ComPtr<IStorageNode> NewChildNode(IArborData* tree, const char16_t* name) {
  ComPtr<IStorageNode> root, node;
  OleCheck(tree->get_Root(&root));
  OleCheck(root->NewNode(BStr(name).Get(), &node));
  return node;
}

// The values of one node, each checked against the type the file keeps it in.
class TNodeValues {
 public:
  explicit TNodeValues(ComPtr<IStorageNode> node) : FNode(std::move(node)) {}

  // A missing value reads as "", but a stored value of another type raises.
  std::u16string Text(const char16_t* name) const {
    const OleVariant value = Get(name);
    if (value.IsEmpty()) return {};
    Expect(value.Type() == VT_BSTR, name, "a text");
    return value.ToWide();
  }
  // The fallback is returned unchecked against the range. Only VT_I4 is accepted, so a stored
  // VT_I2 raises.
  std::int32_t Integer(const char16_t* name, std::int32_t fallback, TRange range) const {
    const OleVariant value = Get(name);
    if (value.IsEmpty()) return fallback;
    Expect(value.Type() == VT_I4, name, "an integer");
    const LONG number = value.ToInt();
    Expect(range.Holds(number), name, "in " + range.Text());
    return number;
  }
  bool Boolean(const char16_t* name, bool fallback) const {
    const OleVariant value = Get(name);
    if (value.IsEmpty()) return fallback;
    Expect(value.Type() == VT_BOOL, name, "a Boolean");
    return value.ToBool();
  }
  // A missing date gives 0, the zero date that DateTimeText shows as no date.
  double Date(const char16_t* name) const {
    const OleVariant value = Get(name);
    if (value.IsEmpty()) return 0;
    Expect(value.Type() == VT_DATE || value.Type() == VT_R8, name, "a date");
    Expect(IsDate(value.ToDouble()), name, kDateRange);
    return value.ToDouble();
  }
  // A missing block gives Null, the form SaveFindData leaves unwritten.
  OleVariant Bytes(const char16_t* name) const {
    const OleVariant value = Get(name);
    if (value.IsEmpty()) return OleVariant::Null();
    Expect(value.Type() == (VT_ARRAY | VT_UI1), name, "a block of bytes");
    return value;
  }
  OleVariant Profile(const char16_t* name) const {
    try {
      // A missing value reads as Empty, which CheckedProfileData returns as Null. Stored Empty
      // condition values come back Null through CheckedCondition's valueless branch.
      return CheckedProfileData(Get(name));
    } catch (const std::exception& e) {
      throw Exception("The value \"" + Utf8(name) + "\": " + e.what());
    }
  }

 private:
  // Empty when the node lacks the value.
  OleVariant Get(const char16_t* name) const {
    // A nil node, such as a missing Folder node, or a failed existence check reads every value as
    // missing, so defaults apply. Only a failed read of an existing value raises.
    VARIANT_BOOL exists = VARIANT_FALSE;
    OleVariant value;
    if (FNode && SUCCEEDED(FNode->ExistsValue(BStr(name).Get(), &exists)) &&
        exists != VARIANT_FALSE)
      OleCheck(FNode->GetValue(BStr(name).Get(), value.Out()));
    return value;
  }
  static void Expect(bool condition, const char16_t* name, const std::string& what) {
    if (!condition) throw Exception("The value \"" + Utf8(name) + "\" is not " + what);
  }

  ComPtr<IStorageNode> FNode;
};

void SetValue(IStorageNode* node, const char16_t* name, const OleVariant& value) {
  OleCheck(node->SetValue(BStr(name).Get(), value));
}

std::string FileText(const std::u16string& fileName) { return "\"" + Utf8(fileName) + "\""; }

}  // namespace

void CheckSearchContentSize(std::uint64_t size, const std::string& what) {
  // A block exactly kMostSearchContentBytes long is accepted.
  if (size > static_cast<std::uint64_t>(kMostSearchContentBytes))
    throw Exception(what + " holds " + std::to_string(size) +
                    " bytes; a content search looks for at most " +
                    std::to_string(kMostSearchContentBytes));
}

std::u16string OperatorText(int op) {
  return op >= 0 && op < kSearchOperatorCount ? kOperatorTexts[static_cast<std::size_t>(op)] : u"";
}

OleVariant CheckedProfileData(const OleVariant& data) {
  // Null or Empty give Null. Otherwise the list's size is checked before its conditions, and the
  // result is a new zero-based array of rebuilt conditions.
  if (IsNothing(data)) return OleVariant::Null();
  if (data.Type() != (VT_ARRAY | VT_VARIANT))
    throw Exception("The profile conditions are not a list");
  CheckListSize(data, "list of profile conditions");
  std::vector<OleVariant> conditions = Elements(data);
  for (std::size_t i = 0; i < conditions.size(); ++i)
    conditions[i] = CheckedCondition(conditions[i], i);
  return VariantArray(conditions);
}

ComPtr<IVBCollection> FindDataToCollection(const TFindData& data) {
  ComPtr<IVBCollection> criteria = CoVBCollection::Create();
  // The order fixes the indexes FindDataFromCollection reads: 0 NameText through 17 GroupResults.
  // ContentData and ProfileData go in as they are, possibly Null.
  for (const OleVariant& item :
       {OleVariant(data.NameText), OleVariant(LONG{data.NameMode}),
        OleVariant(data.NameCaseSensetive), OleVariant(LONG{data.Folder}),
        OleVariant(data.NestedFlag), OleVariant(data.DateFlag),
        OleVariant(LONG{data.DateSearchKind}), OleVariant(LONG{data.DateValueKind}),
        OleVariant::Date(data.DateBeg), OleVariant::Date(data.DateEnd),
        OleVariant(LONG{data.DateLastMons}), OleVariant(LONG{data.DateLastDays}),
        OleVariant(data.ContentFlag), data.ContentData, OleVariant(data.ProfileFlag),
        data.ProfileData, OleVariant(LONG{data.ModuleKind}), OleVariant(data.GroupResults)})
    OleCheck(criteria->Add(item));
  return criteria;
}

void FindDataFromCollection(IVBCollection* criteria, TFindData& data) {
  if (!criteria) throw Exception("No search criteria");
  LONG count = 0;
  OleCheck(criteria->get_Count(&count));
  // 17 items are accepted from hosts without GroupResults, which then reads false; items beyond 18
  // are fetched but never read.
  if (count < 17)
    throw Exception("The search criteria are " + std::to_string(count) + " items, not 17 or 18");
  std::vector<OleVariant> items(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i)
    OleCheck(criteria->get_Items(i, items[static_cast<std::size_t>(i)].Out()));
  const auto number = [&](std::size_t index, TRange range) {
    const LONG value = Criterion(items, index, VT_I4).ToInt();
    if (!range.Holds(value))
      throw Exception("Search criterion " + std::to_string(index) + " is out of " + range.Text());
    return value;
  };
  const auto flag = [&](std::size_t index) { return Criterion(items, index, VT_BOOL).ToBool(); };
  const auto date = [&](std::size_t index) {
    const double value = Criterion(items, index, VT_DATE).ToDouble();
    if (!IsDate(value))
      throw Exception("Search criterion " + std::to_string(index) + " is not " + kDateRange);
    return value;
  };
  TFindData read;
  read.NameText = Criterion(items, 0, VT_BSTR).ToWide();
  read.NameMode = static_cast<std::uint8_t>(number(1, kNameModes));
  read.NameCaseSensetive = flag(2);
  read.Folder = number(3, {INT32_MIN, INT32_MAX});  // 0 or less: the root
  read.NestedFlag = flag(4);
  read.DateFlag = flag(5);
  read.DateSearchKind = static_cast<std::uint8_t>(number(6, kDateSearchKinds));
  read.DateValueKind = static_cast<std::uint8_t>(number(7, kDateValueKinds));
  read.DateBeg = date(8);
  read.DateEnd = date(9);
  read.DateLastMons = number(10, kMonthsOrDays);
  read.DateLastDays = number(11, kMonthsOrDays);
  read.ContentFlag = flag(12);
  // Empty or Null content becomes Null; anything else must be a byte array.
  read.ContentData = IsNothing(items[13]) ? OleVariant::Null() : items[13];
  if (!read.ContentData.IsNull() && read.ContentData.Type() != (VT_ARRAY | VT_UI1))
    throw Exception("Search criterion 13 is not a block of bytes");
  CheckContentSize(read.ContentData, "Search criterion 13");
  read.ProfileFlag = flag(14);
  try {
    // The profile's own message gets the criterion's index in front.
    read.ProfileData = CheckedProfileData(items[15]);
  } catch (const std::exception& e) {
    throw Exception(std::string("Search criterion 15: ") + e.what());
  }
  read.ModuleKind = number(16, kModuleKinds);
  // The && skips reading item 17 when there are only 17 items.
  read.GroupResults = count >= 18 && flag(17);
  // The caller's data changes only after every item passed.
  data = std::move(read);
}

void SaveFindData(const TFindData& data, const std::u16string& folderKey,
                  const std::u16string& searchKey, IArborData* tree) {
  // The Folder node holds only folderKey; data.Folder is not written, so a loaded request keeps
  // TFindData's default Folder.
  const ComPtr<IStorageNode> folder = NewChildNode(tree, kFolderNode);
  SetValue(folder.Get(), u"FolderId", OleVariant(folderKey));
  const ComPtr<IStorageNode> search = NewChildNode(tree, kSearchNode);
  IStorageNode* node = search.Get();
  SetValue(node, u"Value", OleVariant(searchKey));
  SetValue(node, u"NameText", OleVariant(data.NameText));
  SetValue(node, u"NameMode", OleVariant(LONG{data.NameMode}));
  SetValue(node, u"NameCaseSensetive", OleVariant(data.NameCaseSensetive));
  SetValue(node, u"NestedFlag", OleVariant(data.NestedFlag));
  SetValue(node, u"DateFlag", OleVariant(data.DateFlag));
  SetValue(node, u"DateSearchKind", OleVariant(LONG{data.DateSearchKind}));
  SetValue(node, u"DateValueKind", OleVariant(LONG{data.DateValueKind}));
  SetValue(node, u"DateBeg", OleVariant::Date(data.DateBeg));
  SetValue(node, u"DateEnd", OleVariant::Date(data.DateEnd));
  SetValue(node, u"DateLastMons", OleVariant(LONG{data.DateLastMons}));
  SetValue(node, u"DateLastDays", OleVariant(LONG{data.DateLastDays}));
  SetValue(node, u"ContentFlag", OleVariant(data.ContentFlag));
  // Null has no stored form: a missing value loads as Null.
  if (!IsNothing(data.ContentData)) SetValue(node, u"ContentData", data.ContentData);
  SetValue(node, u"ProfileFlag", OleVariant(data.ProfileFlag));
  // Null condition values become Empty, the stored form LoadFindData reads back.
  if (!IsNothing(data.ProfileData))
    SetValue(node, u"ProfileData", StorableProfileData(data.ProfileData));
  SetValue(node, u"ModuleKind", OleVariant(LONG{data.ModuleKind}));
  SetValue(node, u"GroupResults", OleVariant(data.GroupResults));
}

void LoadFindData(IArborData* tree, TFindData& data, std::u16string& folderKey,
                  std::u16string& searchKey) {
  ComPtr<IStorageNode> search = ChildNode(tree, kSearchNode);
  // A missing Search node raises. A missing Folder node only leaves the folder key empty, through
  // TNodeValues' nil-node reading.
  if (!search) throw Exception("It holds no search (node \"Search\")");
  const TNodeValues folder(ChildNode(tree, kFolderNode)), values(search);
  TFindData read;
  const std::u16string key = folder.Text(u"FolderId");
  const std::u16string quickKey = values.Text(u"Value");
  read.NameText = values.Text(u"NameText");
  read.NameMode = static_cast<std::uint8_t>(values.Integer(u"NameMode", 0, kNameModes));
  read.NameCaseSensetive = values.Boolean(u"NameCaseSensetive", false);
  // NestedFlag defaults to true when missing; the other flags default to false.
  read.NestedFlag = values.Boolean(u"NestedFlag", true);
  read.DateFlag = values.Boolean(u"DateFlag", false);
  read.DateSearchKind =
      static_cast<std::uint8_t>(values.Integer(u"DateSearchKind", 0, kDateSearchKinds));
  read.DateValueKind =
      static_cast<std::uint8_t>(values.Integer(u"DateValueKind", 0, kDateValueKinds));
  read.DateBeg = values.Date(u"DateBeg");
  read.DateEnd = values.Date(u"DateEnd");
  read.DateLastMons = values.Integer(u"DateLastMons", 0, kMonthsOrDays);
  read.DateLastDays = values.Integer(u"DateLastDays", 0, kMonthsOrDays);
  read.ContentFlag = values.Boolean(u"ContentFlag", false);
  read.ContentData = values.Bytes(u"ContentData");
  CheckContentSize(read.ContentData, "The value \"ContentData\"");
  read.ProfileFlag = values.Boolean(u"ProfileFlag", false);
  read.ProfileData = values.Profile(u"ProfileData");
  // A missing module kind means any kind.
  read.ModuleKind = values.Integer(u"ModuleKind", kRequestAnyModuleKind, kModuleKinds);
  read.GroupResults = values.Boolean(u"GroupResults", false);
  // All three outputs are written only after every value was read and checked.
  data = std::move(read);
  folderKey = key;
  searchKey = quickKey;
}

void SaveRequestFile(const std::u16string& fileName, const TFindData& data,
                     const std::u16string& folderKey, const std::u16string& searchKey) {
  const ComPtr<IArborData> tree = CoArborData::Create();
  SaveFindData(data, folderKey, searchKey, tree.Get());
  OleCheck(tree->SaveToFile(BStr(fileName).Get(), VARIANT_TRUE));
}

void LoadRequestFile(const std::u16string& fileName, TFindData& data, std::u16string& folderKey,
                     std::u16string& searchKey) {
  try {
    // The load limits apply while the file is parsed, before any value is checked.
    const ComPtr<IArborData> tree = CoArborData::Create(kRequestLoadLimits);
    OleCheck(tree->LoadFromFile(BStr(fileName).Get()));
    LoadFindData(tree.Get(), data, folderKey, searchKey);
  } catch (const std::exception& e) {
    // Any failure of the file, including a checking failure from LoadFindData, gets the quoted
    // file name in front.
    throw Exception("Request file " + FileText(fileName) + " can not be loaded: " + e.what());
  }
}
