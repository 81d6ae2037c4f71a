#include "tools/defects/uSizeBasedTables.h"

#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "common/ssStrProcsExt.h"
#include "common/ssSysExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "storage/arbor/ArborTypes.h"
#include "tools/foundation/uUnkeptText.h"
#include "typelibs/KsProfileIntf.h"

namespace {

std::string PrefixedName(char prefix, int index) { return prefix + std::to_string(index); }

// A row value: 0 when missing; anything that is no 32-bit number, signed or unsigned, raises.
std::int64_t RowValue(const TStorageNode& node, std::string_view name) {
  if (!node.ExistsValue(name)) return 0;
  const OleVariant& value = node.GetValue(name);
  if (value.IsEmpty()) return 0;
  const std::int64_t number = value.ToInt64();
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::uint32_t>::max())
    throw Exception("Value \"" + std::string(name) + "\" of \"" + node.GetPath() +
                    "\" is out of range (" + std::to_string(number) + ")");
  return number;
}

std::string UtilityFolder(IKsProfileItem* profile) {
  if (!profile) throw Exception("The rule tables need a drive profile");
  BStr folder;
  OleCheck(profile->get_DirUtility(&folder));
  return folder.Utf8();
}

// Drops each table whose name and rows are those of an earlier one. Names the file's code page
// writes alike, saved with the same rows, leave such copies: they add nothing, and the lists
// would show one name twice.
void DropRepeatedTables(TObjectList<TSizeBasedTable>& tables) {
  // Ordered by name and rows, so that many namesakes with other rows cost a lookup each.
  std::set<std::pair<std::string, std::vector<TSizeBasedRow>>> kept;
  std::vector<int> repeated;
  for (int i = 0; i < tables.Count(); ++i)
    if (!kept.emplace(tables[i]->Name, tables[i]->Rows()).second) repeated.push_back(i);
  for (auto index = repeated.rbegin(); index != repeated.rend(); ++index) tables.Delete(*index);
}

// Gives each table named as an earlier one with other rows a name no table has; returns the
// renamed ones.
std::vector<TRenamedTable> KeepNamesakesApart(TObjectList<TSizeBasedTable>& tables) {
  TFreeNames taken;
  for (const auto& table : tables) taken.Take(table->Name);
  std::map<std::string, const TSizeBasedTable*> first;
  std::vector<TRenamedTable> renamed;
  for (const auto& table : tables) {
    const auto [namesake, added] = first.try_emplace(FoldText(table->Name), table.get());
    if (added || namesake->second->Rows() == table->Rows()) continue;
    std::string name = taken.Free(table->Name);
    taken.Take(name);
    renamed.push_back({table->Name, name});
    table->Name = std::move(name);
  }
  return renamed;
}

}  // namespace

// --- TSizeBasedTable

std::vector<TSizeBasedRow> TSizeBasedTable::Rows() const {
  std::vector<TSizeBasedRow> rows;
  rows.reserve(static_cast<std::size_t>(Count()));
  for (int i = 0; i < Count(); ++i) rows.push_back(Items(i));
  return rows;
}

void TSizeBasedTable::Assign(const TSizeBasedTable& source) {
  TRecordList::Assign(source);
  Name = source.Name;
  FixRanges();
}

void TSizeBasedTable::FixRanges() {
  for (int i = 1; i < Count(); ++i) Items(i).Min = Items(i - 1).Max + 1;
}

int TSizeBasedTable::IndexOfSize(std::uint32_t size) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i).Max > size) return i;
  return -1;
}

void TSizeBasedTable::SaveToNode(TStorageNode& node) const {
  for (int i = 0; i < Count(); ++i) {
    const TSizeBasedRow& row = Items(i);
    TStorageNode* child = node.NewNode(PrefixedName('I', i));
    // Bounds keep their 32 bits in the signed integers the tree store holds.
    child->SetValue("Min", OleVariant(static_cast<std::int32_t>(row.Min)));
    child->SetValue("Max", OleVariant(static_cast<std::int32_t>(row.Max)));
    child->SetValue("Size", OleVariant(row.Size));
  }
  node.SetValue("Name", OleVariant(Name));
}

void TSizeBasedTable::LoadFromNode(const TStorageNode& node) {
  TSizeBasedTable loaded;
  for (int i = 0; i < node.Count(); ++i) {
    const TStorageNode& child = *node.GetChild(i);
    const TSizeBasedRow row{static_cast<std::uint32_t>(RowValue(child, "Min")),
                            static_cast<std::uint32_t>(RowValue(child, "Max")),
                            static_cast<std::int32_t>(RowValue(child, "Size"))};
    // The editing and the list operations find rows by their order.
    if (loaded.Count() > 0 && row.Max < loaded.Items(loaded.Count() - 1).Max)
      throw Exception("Rows of \"" + node.GetPath() + "\" are not in ascending order");
    loaded.AddRow(row);
  }
  TRecordList::Assign(loaded);
  Name = node.ExistsValue("Name") ? node.GetValue("Name").ToString() : std::string();
}

// --- TSizeBasedTableSet

TSizeBasedTableSet::TSizeBasedTableSet(const std::string& fileName, IKsProfileItem* profile)
    : FFileName(IncludeBackslash(UtilityFolder(profile)) + fileName) {}

void TSizeBasedTableSet::Load() {
  TArbor document;
  if (std::filesystem::exists(FFileName)) document.LoadFromFile(FFileName);

  // Read into a list of its own, so that a damaged file leaves this set as it was.
  TObjectList<TSizeBasedTable> tables;
  if (const TStorageNode* lists = document.ChildByName("Lists")) {
    for (int i = 0; i < lists->Count(); ++i) {
      auto table = std::make_unique<TSizeBasedTable>();
      try {
        table->LoadFromNode(*lists->GetChild(i));
      } catch (const std::exception& e) {
        throw Exception("Rule table file \"" + FFileName + "\" is damaged: " + e.what());
      }
      tables.Add(std::move(table));
    }
  }
  DropRepeatedTables(tables);
  std::vector<TRenamedTable> renamed = KeepNamesakesApart(tables);
  if (tables.Count() == 0) {
    auto table = std::make_unique<TSizeBasedTable>();
    InitDefault(*table);
    tables.Add(std::move(table));
  }
  const std::string current =
      document.GetValue("Custom", "Default", OleVariant("Default")).ToString();

  Clear();
  TakeAll(tables);
  Current = current;
  FRenamed = std::move(renamed);
}

void TSizeBasedTableSet::Save() const {
  TArbor document;
  TStorageNode* lists = document.NodeBy("Lists");
  for (int i = 0; i < Count(); ++i) GetItem(i)->SaveToNode(*lists->NewNode(PrefixedName('L', i)));
  document.SetValue("Custom", "Default", OleVariant(Current));
  document.SaveToFile(FFileName, true);
}

TSizeBasedTable* TSizeBasedTableSet::ByName(std::string_view name) const {
  for (const auto& table : *this)
    if (SameText(table->Name, name)) return table.get();
  return nullptr;
}

std::unique_ptr<TSizeBasedTable> TSizeBasedTableSet::CurrentTable() const {
  auto table = std::make_unique<TSizeBasedTable>();
  if (const TSizeBasedTable* current = ByName(Current))
    table->Assign(*current);
  else
    InitDefault(*table);
  return table;
}

void TSizeBasedTableSet::FillNames(std::vector<TNamedTable>& names) const {
  for (const auto& table : *this) names.push_back({table->Name, table.get()});
}

// --- The two kinds

namespace {

void FillTable(TSizeBasedTable& table, std::initializer_list<TSizeBasedRow> rows) {
  table.Clear();
  for (const TSizeBasedRow& row : rows) table.AddRow(row);
  table.Name = "Default";
}

}  // namespace

void TDefInflateData::InitDefault(TSizeBasedTable& table) const {
  FillTable(table, {{1, 3, 5},
                    {4, 10, 15},
                    {11, 50, 100},
                    {51, 100, 500},
                    {101, 500, 1000},
                    {501, 1000, 2500},
                    {1001, kNoUpperBound, 5000}});
}

void TDefJoinData::InitDefault(TSizeBasedTable& table) const {
  FillTable(table, {{1, 3, 5},
                    {4, 10, 10},
                    {11, 50, 50},
                    {51, 100, 100},
                    {101, 500, 500},
                    {501, 1000, 1000},
                    {1001, 10000, 5000},
                    {10001, kNoUpperBound, -1}});
}
