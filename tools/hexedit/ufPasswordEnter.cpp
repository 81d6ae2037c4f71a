#include "tools/hexedit/ufPasswordEnter.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "tools/hexedit/hexeditor.h"

void WipeSecret(void* data, std::size_t size) noexcept { explicit_bzero(data, size); }

TPasswordGrid::~TPasswordGrid() {
  try {
    THexWorkFile& work = FGrid.WorkFile();
    if (work.IsOpen()) {
      const std::array<BYTE, TPasswordData::kSize> zeros{};
      for (std::int64_t offset = 0; offset < work.Size();
           offset += static_cast<std::int64_t>(zeros.size()))
        work.Write(
            offset, zeros.data(),
            static_cast<std::size_t>(std::min<std::int64_t>(zeros.size(), work.Size() - offset)));
      int available = 0;
      work.Window(0, TPasswordData::kSize, available);  // the cached window now holds the zeros
    }
    FGrid.NewData({});
  } catch (...) {
    // The work file is removed with the grid all the same.
  }
}

void TPasswordGrid::Load(const TPasswordData& data) {
  FGrid.NewData({});
  FGrid.WriteData(data.Password.data(), 0, TPasswordData::kSize);
  FGrid.SetModified(false);
}

void TPasswordGrid::Read(TPasswordData& data) const {
  THexWorkFile& work = FGrid.WorkFile();
  if (work.IsOpen()) work.Read(0, data.Password.data(), data.Password.size());
}

TPasswordTypeGroup::TPasswordTypeGroup(QWidget& parent) : FBox(new QGroupBox(&parent)) {
  FBox->setObjectName(QStringLiteral("rgMaster"));
  FBox->setTitle(QString::fromStdU16String(lngPasswordType()));
  FMaster = new QRadioButton(QStringLiteral("Master password"), FBox);
  FMaster->setObjectName(QStringLiteral("rbMaster"));
  FUser = new QRadioButton(QStringLiteral("User password"), FBox);
  FUser->setObjectName(QStringLiteral("rbUser"));
  auto* row = new QHBoxLayout(FBox);
  row->addWidget(FMaster, 1);
  row->addWidget(FUser, 1);
}

void TPasswordTypeGroup::Show(bool master) { (master ? FMaster : FUser)->setChecked(true); }

bool TPasswordTypeGroup::Master() const { return FMaster->isChecked(); }

TfrmPasswordEnter::TfrmPasswordEnter() : TAncCommonForm(MainForm()), rgMaster(*this) {
  setObjectName(QStringLiteral("frmPasswordEnter"));
  lbForm = new QLabel(QString::fromStdU16String(lngPassword()), this);
  lbForm->setObjectName(QStringLiteral("lbForm"));
  heForm = new THexEditor(this);
  heForm->setObjectName(QStringLiteral("heForm"));
  heForm->SetBytesPerLine(8);
  heForm->SetBytesPerColumn(2);
  heForm->SetTranslation(ttAnsi);
  heForm->SetOffsetDisplay(odHex);
  heForm->SetOffsetSeparator(":");
  heForm->FocusFrame = true;
  heForm->SetNoSizeChange(true);
  heForm->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  heForm->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const TDialogButtons buttons =
      AddOkCancel(*this, QString::fromStdU16String(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbForm);
  layout->addWidget(heForm);
  layout->addWidget(rgMaster.Box());
  layout->addLayout(buttons.Row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TfrmPasswordEnter::Execute(const std::string& caption, TPasswordData& data) {
  TfrmPasswordEnter form;
  form.setWindowTitle(QString::fromStdString(caption));
  TPasswordGrid grid(*form.heForm);
  grid.Load(data);
  form.rgMaster.Show(data.Master);
  // Four rows of eight bytes: the whole password at once.
  form.heForm->setFixedSize(form.heForm->ColWidth(0) + 44 * form.heForm->CharWidth(),
                            4 * form.heForm->RowHeight() + 6);
  if (form.exec() != QDialog::Accepted) return false;
  data.Master = form.rgMaster.Master();
  grid.Read(data);
  return true;
}
