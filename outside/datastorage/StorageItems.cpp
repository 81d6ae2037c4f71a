/*
 * Converts between the automation values clients pass (variants, variant arrays, collections,
 * name/value tables) and the store's rows and requests. Incoming lists go through ListItems, and
 * search criteria, profile values and module data are unpacked into store types, with an Exception
 * raised for shapes the store does not keep. Outgoing rows become variant arrays in a fixed
 * element order, profiles become tables, and stored module data is read straight into a byte safe
 * array. Profile values enter through ProfileValueOf and leave through ProfileVariant via
 * ReadValue, which works only because the kind codes equal the VARTYPE codes.
 */
#include "outside/datastorage/StorageItems.h"

#include <QStringList>

#include <type_traits>
#include <variant>

#include "platform/com/SafeArray.h"
#include "platform/win32/Exceptions.h"

namespace {

// The store keeps a value's kind by the code of its automation type.
static_assert(static_cast<int>(TProfileKind::Text) == VT_BSTR &&
              static_cast<int>(TProfileKind::Boolean) == VT_BOOL &&
              static_cast<int>(TProfileKind::Decimal) == VT_DECIMAL &&
              static_cast<int>(TProfileKind::UInt) == VT_UINT);

// A VARTYPE with the array or by-reference bit never matches a numeric kind, so arrays are refused
// here.
bool IsKept(VARTYPE type) {
  return type == VT_EMPTY || type == VT_NULL || type == VT_BSTR ||
         IsNumeric(static_cast<TProfileKind>(type));
}

// A value a profile condition compares with, as the store takes it: a double where the profile's
// number is compared, else the text; raises as the store does for a value no profile keeps.
QVariant ComparedValue(const OleVariant& value) {
  const TProfileValue kept = ProfileValueOf(value);
  CheckProfileValue(kept);
  // Numeric kinds, dates and Booleans among them, compare by their double; texts compare by text.
  return IsNumeric(kept.Kind) ? QVariant(*kept.Number) : QVariant(kept.Text);
}

// The value of a profile condition with the operator `op`, as TProfileCondition holds it.
QVariant ConditionValue(int op, const OleVariant& value) {
  // Operators 0 to 4 compare with one value, 5 with a list (a single value becomes a one-item
  // list), and 6 takes the value's text without checking it as a profile value.
  if (op >= 0 && op <= 4) return ComparedValue(value);
  if (op == 5) {
    if (!value.IsArray()) return QVariantList{ComparedValue(value)};
    QVariantList values;
    for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
      values << ComparedValue(value.ArrayGet(i));
    return values;
  }
  if (op == 6) return QString::fromStdU16String(value.ToWide());
  return QVariant();  // the existence tests compare nothing; the store refuses other operators
}

}  // namespace

// Elements of a variant array or of an IVBCollection, as the clients hand lists over.
std::vector<OleVariant> ListItems(const VARIANT& list) {
  const OleVariant value =
      (list.vt & VT_BYREF) ? OleVariant(list).ChangeType(list.vt & ~VT_BYREF) : OleVariant(list);
  std::vector<OleVariant> items;
  if (value.IsArray()) {
    // The bounds are inclusive, so an array with any lower bound is read whole.
    for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
      items.push_back(value.ArrayGet(i));
    return items;
  }
  // Anything else must be an object that answers to IVBCollection, read by index from 0 to count -
  // 1.
  ComPtr<IVBCollection> collection;
  if (value.Dispatch() &&
      SUCCEEDED(value.Dispatch()->QueryInterface(IidOf<IVBCollection>(), collection.AsOut())) &&
      collection) {
    LONG count = 0;
    OleCheck(collection->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      OleVariant item;
      OleCheck(collection->get_Items(i, item.Out()));
      items.push_back(std::move(item));
    }
    return items;
  }
  // Empty, Null and plain scalars end here.
  throw Exception("A list is expected: a variant array or a collection");
}

ComPtr<IVBCollection> CollectionOf(const std::vector<OleVariant>& items) {
  ComPtr<IVBCollection> collection = CoVBCollection::Create();
  for (const OleVariant& item : items) OleCheck(collection->Add(item));
  return collection;
}

OleVariant VariantArray(const std::vector<OleVariant>& items) {
  // A zero-based vector, so element i of items goes to index i.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  OleVariant result = OleVariant::AdoptArray(array);
  for (std::size_t i = 0; i < items.size(); ++i) result.ArrayPut(static_cast<LONG>(i), items[i]);
  return result;
}

OleVariant ModuleItem(const TModuleRow& row) {
  return OleVariant::ArrayOf({OleVariant(static_cast<LONG>(row.Id)), ToVariant(row.Name),
                              ToVariant(row.Key), OleVariant(static_cast<LONG>(row.Size)),
                              OleVariant::Date(row.Created), OleVariant::Date(row.Modified),
                              OleVariant(static_cast<LONG>(row.Kind))});
}

OleVariant FoundItem(const TModuleRow& row) {
  // The same elements as ModuleItem, then the folder id and the kind repeated.
  return OleVariant::ArrayOf(
      {OleVariant(static_cast<LONG>(row.Id)), ToVariant(row.Name), ToVariant(row.Key),
       OleVariant(static_cast<LONG>(row.Size)), OleVariant::Date(row.Created),
       OleVariant::Date(row.Modified), OleVariant(static_cast<LONG>(row.Kind)),
       OleVariant(static_cast<LONG>(row.FolderId)), OleVariant(static_cast<LONG>(row.Kind))});
}

TSearchCriteria CriteriaFrom(const VARIANT& list) {
  const std::vector<OleVariant> items = ListItems(list);
  // Only the first 17 items are read; an 18th is ignored.
  if (items.size() < 17) throw Exception("The search criteria need at least 17 items");
  TSearchCriteria criteria;
  criteria.NameText = QString::fromStdU16String(items[0].ToWide());
  criteria.NameMode = items[1].ToInt();
  criteria.NameCaseSensitive = items[2].ToBool();
  criteria.Folder = items[3].ToInt();
  criteria.Nested = items[4].ToBool();
  criteria.DateFlag = items[5].ToBool();
  criteria.DateSearchKind = items[6].ToInt();
  criteria.DateValueKind = items[7].ToInt();
  criteria.DateBeg = items[8].ToDouble();
  criteria.DateEnd = items[9].ToDouble();
  criteria.DateLastMonths = items[10].ToInt();
  criteria.DateLastDays = items[11].ToInt();
  criteria.ContentFlag = items[12].ToBool();
  // Content stays empty unless the flag is set and item 13 is an array.
  if (criteria.ContentFlag && items[13].IsArray()) {
    const std::vector<BYTE> bytes = items[13].ToBytes();
    criteria.Content = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size()));
  }
  if (items[14].ToBool() && items[15].IsArray())
    for (LONG i = items[15].ArrayLowBound(); i <= items[15].ArrayHighBound(); ++i) {
      const OleVariant condition = items[15].ArrayGet(i);
      // A condition needs at least a name and an operator (high - low >= 1); a missing value is
      // taken as Null, which for operator 0 goes through ComparedValue as kind Null with empty
      // text and compares as "".
      if (!condition.IsArray() || condition.ArrayHighBound() - condition.ArrayLowBound() < 1)
        throw Exception("A profile condition is a name, an operator and a value");
      const LONG low = condition.ArrayLowBound();
      const int op = condition.ArrayGet(low + 1).ToInt();
      criteria.Profile.push_back(
          {QString::fromStdU16String(condition.ArrayGet(low).ToWide()), op,
           ConditionValue(op, condition.ArrayHighBound() >= low + 2 ? condition.ArrayGet(low + 2)
                                                                    : OleVariant::Null())});
    }
  criteria.ModuleKind = items[16].ToInt();
  return criteria;
}

TFolderRow FolderRowOf(TStorageDb& storage, std::int64_t id) {
  const auto row = storage.Folder(id);
  if (!row) throw Exception("No folder has the id " + std::to_string(id));
  return *row;
}

TModuleRow ModuleRowOf(TStorageDb& storage, std::int64_t id) {
  const auto row = storage.Module(id);
  if (!row) throw Exception("No module has the id " + std::to_string(id));
  return *row;
}

QString FolderFullName(TStorageDb& storage, const TFolderRow& row) {
  QStringList names;
  // The chain starts from the folder itself, so its own name ends the path, while FolderPathIds
  // starts from the parent and leaves the folder out.
  if (row.Id != 0)
    for (const TFolderRow& folder : storage.FolderChain(row.Id)) names << folder.Name;
  return names.join(QLatin1Char('/'));
}

OleVariant FolderPathIds(TStorageDb& storage, const TFolderRow& row) {
  std::vector<OleVariant> ids;
  if (row.Id != 0)
    for (const TFolderRow& above : storage.FolderChain(row.ParentId))
      ids.push_back(OleVariant(static_cast<LONG>(above.Id)));
  return VariantArray(ids);
}

QByteArray ModuleBytes(const VARIANT& data) {
  // Empty or Null gives no data; any other non-array raises.
  if (!(data.vt & VT_ARRAY)) {
    if (data.vt != VT_EMPTY && data.vt != VT_NULL) throw Exception("Module data is a byte array");
    return QByteArray();
  }
  // Copied once, straight from the client's array: a module may hold hundreds of megabytes.
  const std::span<const BYTE> bytes = ByteArrayView(data);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

OleVariant ModuleDataVariant(TStorageDb& storage, std::int64_t id,
                             const std::optional<QByteArray>& held) {
  // Data the object holds, or a new module's (id 0, empty when none), is copied out; only a stored
  // module with no held data is read from the store.
  if (held || id == 0) {
    const QByteArray data = held.value_or(QByteArray());
    return OleVariant::FromBytes(data.constData(), static_cast<std::size_t>(data.size()));
  }
  OleVariant data;
  // The store passes the stored size and writes into the buffer returned; the array is adopted
  // into data before it is filled.
  storage.ReadModuleData(id, [&](std::int64_t size) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    // StoreCall passes bad_alloc on unchanged.
    if (!array) throw std::bad_alloc();
    data = OleVariant::AdoptArray(array);
    return static_cast<char*>(array->pvData);
  });
  return data;
}

LONG CheckedModuleKind(LONG kind) {
  // Only kinds 0 to 7 are accepted; -1 or 8 raises with the value in the message.
  if (kind < 0 || kind > 7) throw Exception("Wrong Module kind (" + std::to_string(kind) + ")");
  return kind;
}

ComPtr<IVBTable> ProfileTable(TStorageDb& storage, std::int64_t moduleId) {
  ComPtr<IVBTable> table = CoVBTable::Create();
  // A new module (id 0) gets an empty table.
  if (moduleId)
    for (const TProfileEntry& entry : storage.Profile(moduleId))
      OleCheck(
          table->SetEntry(BStr(entry.Name.toStdU16String()).Get(), ProfileVariant(entry.Value)));
  return table;
}

std::vector<TProfileEntry> ProfileEntries(IVBTable& table) {
  std::vector<TProfileEntry> entries;
  LONG count = 0;
  OleCheck(table.get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    BStr name;
    OleVariant value;
    OleCheck(table.get_Names(i, &name));
    OleCheck(table.get_Values(i, value.Out()));
    entries.push_back(
        {QString::fromStdU16String(std::u16string(name.View())), ProfileValueOf(value)});
  }
  return entries;
}

TProfileValue ProfileValueOf(const OleVariant& value) {
  const OleVariant plain =
      (value.vt & VT_BYREF) ? OleVariant(value.ChangeType(value.vt & ~VT_BYREF)) : value;
  if (!IsKept(plain.vt))
    throw Exception("A profile value cannot be " +
                    (plain.vt == (VT_ARRAY | VT_UI1) ? std::string("a byte array")
                                                     : "of type " + VarTypeAsText(plain.vt)) +
                    ": a profile keeps texts, numbers, dates and Booleans");
  const auto kind = static_cast<TProfileKind>(plain.vt);
  // Empty and Null keep an empty text and no number, which RowText and RowNumber bind as "" and a
  // null double.
  if (kind == TProfileKind::Empty || kind == TProfileKind::Null)
    return {kind, QString(QLatin1String("")), {}};
  const QString text = QString::fromStdU16String(plain.ToWide());
  if (kind == TProfileKind::Text) return {kind, text, {}};
  // Numeric kinds keep both their text and their double.
  return {kind, text, plain.ToDouble()};
}

OleVariant ProfileVariant(const TProfileValue& value) {
  // The automation type comes from ReadValue's alternative, not from the stored kind: a stored
  // UInt32 or UInt64 comes back as a LONGLONG, and the smaller integers as a LONG.
  return std::visit(
      [](const auto& read) {
        using T = std::decay_t<decltype(read)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return OleVariant();
        else if constexpr (std::is_same_v<T, TNullValue>)
          return OleVariant::Null();
        else if constexpr (std::is_same_v<T, QString>)
          return ToVariant(read);
        else if constexpr (std::is_same_v<T, std::int32_t>)
          return OleVariant(static_cast<LONG>(read));
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return OleVariant(static_cast<LONGLONG>(read));
        else if constexpr (std::is_same_v<T, TDateValue>)
          return OleVariant::Date(read.Days);
        else
          return OleVariant(read);  // a double or a Boolean
      },
      ReadValue(value));
}
