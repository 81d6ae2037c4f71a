// TfrmDefectsEditCHS: asks a new CHS defect: a sector, or when the host offers them, a whole
// track or cylinder.
#pragma once

#include <cstdint>

#include "common/AncCommon.h"
#include "typelibs/DefListIntf.h"

class QComboBox;
class QLabel;
class TDefNumberEdit;

struct TDefectCHSRecord {
  TDefectItemKind Kind = DIK_PCHS;
  std::int32_t Cylinder = 0;
  std::int32_t Head = 0;
  std::int32_t Sector = 0;
};

// Bits of the offered kinds besides the sector kind.
enum : int { kOfferTrack = 2, kOfferCylinder = 4 };

class TfrmDefectsEditCHS : public TAncCommonForm {
 public:
  TfrmDefectsEditCHS(const QString& caption, const TDefectCHSRecord& record, int offers);
  // On OK the record takes the chosen kind and the three values, truncated.
  static bool Execute(const QString& caption, TDefectCHSRecord& record, int offers);

  TDefectCHSRecord EnteredRecord() const;

 protected:
  void accept() override;

 private:
  TDefectItemKind ChosenKind() const;
  // Track and cylinder defects have no sector, cylinder defects no head either.
  void KindChanged();

  QLabel* FlbKind;
  QComboBox* FcbKind;
  QLabel* FlbCyl;
  QLabel* FlbHead;
  QLabel* FlbSector;
  TDefNumberEdit* FedCyl;
  TDefNumberEdit* FedHead;
  TDefNumberEdit* FedSector;
};
