#include "bench/window/ufCMDCacheTest.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TfrmCMDCacheTest::TfrmCMDCacheTest(const TTestDialogHost& host, QWidget* owner)
    : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDCacheTest");
  edCacheStart = NewLBAEdit(this, "edCacheStart");
  cbCacheSize = Named(new QComboBox(this), "cbCacheSize");
  for (const TCacheDataSize& size : CacheDataSizes) cbCacheSize->addItem(size.Label);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Initial LBA", this), 0, 0);
  grid->addWidget(edCacheStart, 0, 1);
  grid->addWidget(new QLabel("Data size", this), 1, 0);
  grid->addWidget(cbCacheSize, 1, 1);
  Body()->addLayout(grid);
  Body()->addStretch();
}

void TfrmCMDCacheTest::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("HDD cache RAM test");
  lbDesk->setText(
      "Records specified amount of data in a pseudo-filling. For recorded data calculated "
      "checksum. The data is then "
      "read and the checksum is considered again. Checksums are compared.");
}

void TfrmCMDCacheTest::Load(const TTestParams& params, const TLBAWalkParams&) {
  ShowLBA(edCacheStart, params.CacheStartLBA);
  cbCacheSize->setCurrentIndex(params.CacheDataSize < CacheDataSizes.size() ? params.CacheDataSize
                                                                            : 0);
}

bool TfrmCMDCacheTest::CheckNext() {
  const auto start = LBAOf(edCacheStart);
  const std::int64_t sectors =
      CacheDataSizes[static_cast<std::size_t>(cbCacheSize->currentIndex())].Bytes /
      std::max<DWORD>(FHost.Drive->SectorSize(), 1);
  if (start && *start + sectors <= static_cast<std::int64_t>(FHost.Drive->LastLBA())) return true;
  edCacheStart->setFocus();
  return false;
}

void TfrmCMDCacheTest::Store(TTestParams& params, TLBAWalkParams&) const {
  params.CacheStartLBA = LBAOf(edCacheStart).value_or(params.CacheStartLBA);
  params.CacheDataSize = static_cast<BYTE>(cbCacheSize->currentIndex());
}
