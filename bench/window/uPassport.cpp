#include "bench/window/uPassport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "common/ssQtText.h"
#include "common/ssStrProcs.h"

namespace {

constexpr int kMargin = 4;

// Names bold and right-aligned, values plain and left-aligned, both on the button face.
class TPassportDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->fillRect(option.rect, option.palette.color(QPalette::Button));
    QFont font = option.font;
    font.setBold(index.column() == 0);
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::ButtonText));
    const QRect text = option.rect.adjusted(kMargin, 0, -kMargin, 0);
    painter->drawText(text,
                      (index.column() == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                      index.data().toString());
    if (index.column() == 1 && (option.state & QStyle::State_HasFocus)) {
      painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1, Qt::DotLine));
      painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
    painter->restore();
  }
};

}  // namespace

std::string DriveModelText(const TBenchDriveDescription& drive) {
  // What IDENTIFY names when the drive answered it, else the INQUIRY strings.
  return drive.IdentifyMatched() ? drive.Model()
                                 : Trim(Trim(drive.Vendor()) + " " + Trim(drive.Product()));
}

std::vector<TPassportRow> PassportRows(const TBenchDriveDescription& drive) {
  std::vector<TPassportRow> rows;
  rows.push_back({"Model", DriveModelText(drive)});
  rows.push_back({"Firmware", Trim(drive.FirmwareRevision())});
  if (!Trim(drive.SerialNumber()).empty()) rows.push_back({"Serial", Trim(drive.SerialNumber())});
  const std::uint64_t sectors = drive.LastLBA() + 1;
  rows.push_back({"Capacity", CapacityText(drive.SectorSize(), sectors) + " (" +
                                  IntToGroupedStr(static_cast<std::int64_t>(sectors)) + " * " +
                                  std::to_string(drive.SectorSize()) + ")"});
  return rows;
}

std::string PassportText(const std::vector<TPassportRow>& rows) {
  std::size_t width = 0;
  for (const TPassportRow& row : rows) width = std::max(width, row.Name.size());
  std::string text;
  for (const TPassportRow& row : rows)
    text += std::string(width - row.Name.size(), ' ') + row.Name + " : " + row.Value + "\n";
  return text;
}

TPassportGrid::TPassportGrid(QWidget* parent) : QTableWidget(0, 2, parent) {
  setObjectName("sgPassport");
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setItemDelegate(new TPassportDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setShowGrid(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  verticalHeader()->setDefaultSectionSize(24 * logicalDpiY() / 96);
  FCopy = new QAction("Copy", this);
  FCopy->setObjectName("actCopy");
  FCopyAll = new QAction("Copy all", this);
  FCopyAll->setObjectName("actCopyAll");
  connect(FCopy, &QAction::triggered, this, [this] { Copy(); });
  connect(FCopyAll, &QAction::triggered, this, [this] { CopyAll(); });
  addActions({FCopy, FCopyAll});
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TPassportGrid::SetRows(std::vector<TPassportRow> rows) {
  FRows = std::move(rows);
  setRowCount(static_cast<int>(FRows.size()));
  for (int row = 0; row < rowCount(); ++row) {
    setItem(row, 0, new QTableWidgetItem(Q(FRows[row].Name)));
    setItem(row, 1, new QTableWidgetItem(Q(FRows[row].Value)));
  }
  setCurrentCell(0, 1);
  setFixedHeight(sizeHint().height());
}

void TPassportGrid::Copy() const {
  const int row = currentRow();
  if (row >= 0 && row < static_cast<int>(FRows.size()))
    QApplication::clipboard()->setText(Q(FRows[row].Value));
}

void TPassportGrid::CopyAll() const { QApplication::clipboard()->setText(Q(PassportText(FRows))); }

QSize TPassportGrid::sizeHint() const {
  return {420, verticalHeader()->defaultSectionSize() * rowCount() + 2 * frameWidth()};
}

void TPassportGrid::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  FitColumns();
}

void TPassportGrid::FitColumns() {
  const int width = viewport()->width();
  setColumnWidth(0, width * 2 / 7);
  setColumnWidth(1, width - width * 2 / 7 - 1);
}
