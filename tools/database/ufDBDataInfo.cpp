/*
 * Shows a read-only two-column list of database counts and sizes, taken from the "Info" node of an
 * information tree. ValueOf reads a named value with null as its default, IntOf and Int64Of turn
 * that value into a number, and GroupDigits formats it. The constructor then sizes the value
 * column and the list to fit the rows it made.
 */
#include "tools/database/ufDBDataInfo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/uCommonLang.h"
#include "platform/com/Com.h"

namespace {

// With no node, the result is an empty variant, which IntOf maps to 0 and Int64Of to no value.
OleVariant ValueOf(IStorageNode* node, const char16_t* name) {
  OleVariant value;
  if (node) OleCheck(node->GetValueDef(BStr(name).Get(), OleVariant::Null(), value.Out()));
  return value;
}

// A 64-bit count kept as 8 bytes; nothing when the value is no such array.
std::optional<long long> Int64Of(const OleVariant& value) {
  if (!value.IsArray()) return std::nullopt;
  // Exactly eight bytes are required, and they are copied in the machine's own byte order.
  const std::vector<BYTE> bytes = value.ToBytes();
  if (bytes.size() != sizeof(std::int64_t)) return std::nullopt;
  std::int64_t result = 0;
  std::memcpy(&result, bytes.data(), sizeof result);
  return result;
}

// An empty or null value counts as zero. Anything else goes through ToInt.
long long IntOf(const OleVariant& value) {
  return value.IsEmpty() || value.IsNull() ? 0 : value.ToInt();
}

}  // namespace

// A negative value is negated as an unsigned number, so even the smallest long long has a digit
// string. A space goes before every digit that starts a group of three counted from the right. For
// example, "12345" has length 5, and i = 2 gives (5 - 2) % 3 == 0, which yields "12 345".
std::u16string TfrmDBDataInfo::GroupDigits(long long value) {
  const std::string digits =
      std::to_string(value < 0 ? -static_cast<unsigned long long>(value) : value);
  std::u16string text = value < 0 ? u"-" : u"";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += u' ';
    text += static_cast<char16_t>(digits[i]);
  }
  return text;
}

TfrmDBDataInfo::TfrmDBDataInfo(IArborData& info) : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBDataInfo"));
  setWindowTitle(QString::fromStdU16String(lngDatabaseInformation()));
  lvInfo = new QTreeWidget(this);
  lvInfo->setObjectName(QStringLiteral("lvInfo"));
  lvInfo->setRootIsDecorated(false);
  lvInfo->setSelectionMode(QAbstractItemView::NoSelection);
  lvInfo->setHeaderLabels({QStringLiteral("Param"), QStringLiteral("Value")});
  lvInfo->header()->resizeSection(0, 150);
  lvInfo->header()->resizeSection(1, 100);
  lvInfo->header()->setDefaultAlignment(Qt::AlignLeft);
  lvInfo->headerItem()->setTextAlignment(1, Qt::AlignRight);
  lvInfo->header()->setStretchLastSection(false);

  ComPtr<IStorageNode> node;
  OleCheck(info.NodeBy(BStr(u"Info").Get(), &node));
  // The first three rows are always shown, and missing values appear as 0.
  std::vector<std::pair<QString, long long>> rows = {
      {QStringLiteral("Folders"), IntOf(ValueOf(node.Get(), u"FoldersCount"))},
      {QStringLiteral("Documents"), IntOf(ValueOf(node.Get(), u"DataCount"))},
      {QStringLiteral("Summary data size"), Int64Of(ValueOf(node.Get(), u"DataSize")).value_or(0)}};
  // The file size row is added only when the value is an 8-byte array.
  if (const auto fileSize = Int64Of(ValueOf(node.Get(), u"FileSize")))
    rows.emplace_back(QStringLiteral("File Size"), *fileSize);
  int valueWidth = 100;  // a large size widens the value column rather than being cut
  for (const auto& [param, value] : rows) {
    auto* row = new QTreeWidgetItem(lvInfo, {param, QString::fromStdU16String(GroupDigits(value))});
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    valueWidth = std::max(valueWidth, lvInfo->fontMetrics().horizontalAdvance(row->text(1)) + 16);
  }
  lvInfo->header()->resizeSection(1, valueWidth);
  // The list is exactly as wide as the 150-pixel first column plus the fitted value column and
  // both frames. It is as tall as the header plus five rows, which leaves room for the four rows
  // at most, so no vertical scroll bar is needed.
  lvInfo->setFixedSize(150 + lvInfo->header()->sectionSize(1) + 2 * lvInfo->frameWidth(),
                       lvInfo->header()->sizeHint().height() + 5 * lvInfo->sizeHintForRow(0) +
                           2 * lvInfo->frameWidth());
  lvInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  btClose = new QPushButton(QString::fromStdU16String(lngClose_10003()), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->setDefault(true);
  connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lvInfo);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmDBDataInfo::Execute(IArborData& info) {
  TfrmDBDataInfo form(info);
  form.exec();
}
