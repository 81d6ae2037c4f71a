#include "tools/defects/uDefEditModel.h"

#include <algorithm>
#include <unordered_map>

namespace {

Qt::Alignment AlignmentOf(TTextAlign align) {
  switch (align) {
    case TTextAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case TTextAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

}  // namespace

void TDefectsTableModel::SetList(TDefectList* list, int viewMode) {
  beginResetModel();
  FList = list;
  FColumns = list ? DefectColumns(*list, viewMode) : std::vector<TDefectColumn>{};
  FRows.clear();
  FSortColumn = -1;
  endResetModel();
}

void TDefectsTableModel::ChangeRows(const std::function<void(TDefectRows&)>& change) {
  beginResetModel();
  try {
    change(FRows);
  } catch (...) {
    endResetModel();
    throw;
  }
  endResetModel();
}

void TDefectsTableModel::ChecksChanged() {
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void TDefectsTableModel::SetHexView(bool hexView) {
  FHexView = hexView;
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TDefectsTableModel::BeginBusy() {
  ++FBusyCount;
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TDefectsTableModel::EndBusy() {
  if (FBusyCount > 0) --FBusyCount;
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TDefectsTableModel::RowOfId(std::uint32_t id) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == id) return static_cast<int>(i);
  return -1;
}

int TDefectsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TDefectsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TDefectsTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TDefectRow& row = FRows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      if (FBusyCount > 0) return QStringLiteral("Wait...");
      if (!FList) return QStringLiteral("N/D");
      return QString::fromStdU16String(
          TDefectCells(*FList, FHexView).Text(*row.Item, index.column()));
    case Qt::CheckStateRole:
      if (index.column() == 0) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(
          AlignmentOf(FColumns[static_cast<std::size_t>(index.column())].Align));
    default: return {};
  }
}

bool TDefectsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
  const bool checked = value.toInt() == Qt::Checked;
  FRows[static_cast<std::size_t>(index.row())].Checked = checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  if (OnUserCheck) OnUserCheck(index.row(), checked);
  return true;
}

QVariant TDefectsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const TDefectColumn& column = FColumns[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdU16String(column.Caption);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(column.Align));
  return {};
}

Qt::ItemFlags TDefectsTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

void TDefectsTableModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  FSortColumn = column;
  FSortOrder = order;
  Resort();
}

void TDefectsTableModel::Resort() {
  if (FSortColumn < 0 || FBusyCount > 0 || !FList) return;
  const TDefectCells cells(*FList, FHexView);
  const int column = FSortColumn;
  const bool descending = FSortOrder == Qt::DescendingOrder;
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<std::uint32_t> ids;
  for (const QModelIndex& index : before)
    ids.push_back(FRows[static_cast<std::size_t>(index.row())].Id);
  std::stable_sort(FRows.begin(), FRows.end(), [&](const TDefectRow& a, const TDefectRow& b) {
    const int order = cells.Compare(*a.Item, *b.Item, column);
    return descending ? order > 0 : order < 0;
  });
  std::unordered_map<std::uint32_t, int> rowOfId;
  if (!before.isEmpty())
    for (std::size_t i = 0; i < FRows.size(); ++i)
      rowOfId.emplace(FRows[i].Id, static_cast<int>(i));
  QModelIndexList after;
  for (int i = 0; i < before.size(); ++i)
    after << index(rowOfId.at(ids[static_cast<std::size_t>(i)]), before[i].column());
  changePersistentIndexList(before, after);
  emit layoutChanged();
}
