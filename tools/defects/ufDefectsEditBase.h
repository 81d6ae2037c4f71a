// TfrmDefectsEditBase: the record dialog of one LBA or CHS defect. It lays out the pages and
// fields and moves the position between item and fields; descendants add what else a record
// carries through the four virtual steps.
#pragma once

#include <cstdint>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "typelibs/DefListIntf.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class TDefNumberEdit;

class TfrmDefectsEditBase : public TAncCommonWForm {
 public:
  TfrmDefectsEditBase(const QString& caption, IKsDefectList* list, bool showTrack,
                      IDefectListItem* item);

  // The item's values go into the fields; on OK the fields go back into the item. An LBA range
  // that is reversed, starts below 0 or passes lastLBA (when 0 or more) is refused.
  template <class Form>
  static bool ExecuteForm(const QString& caption, IKsDefectList* list, bool showTrack,
                          IDefectListItem* item, std::int64_t lastLBA = -1) {
    Form form(caption, list, showTrack, item);
    form.FLastLBA = lastLBA;
    form.Prepare();
    if (form.exec() != QDialog::Accepted) return false;
    form.SaveData();
    return true;
  }

  // Captions, load and enable states, in that order.
  void Prepare();
  virtual void LoadData();
  virtual void SaveData();
  virtual void UpdateEnabled();
  virtual void SetCaptions();

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override;
  // Whether the LBA page holds a range a drive can have; if not, the reason stands beside the
  // field at fault, which takes the focus.
  bool CheckLBARange();
  bool Refuse(QWidget& field, const QString& reason);

  ComPtr<IKsDefectList> FList;
  ComPtr<IDefectListItem> FItem;
  QTabWidget* FpcForm;
  QWidget* FtsMain;
  QWidget* FtsAttribs;
  QStackedWidget* FpcDefects;
  QWidget* FtsLBA;
  QWidget* FtsCHS;
  QLabel* FlbBegLBA;
  QLabel* FlbEndLBA;
  TDefNumberEdit* FedLBA;
  TDefNumberEdit* FedCount;
  QLabel* FlbCyl;
  QLabel* FlbHead;
  QLabel* FlbSector;
  TDefNumberEdit* FedCyl;
  TDefNumberEdit* FedHead;
  TDefNumberEdit* FedSector;
  TDefNumberEdit* FedCylEnd;
  TDefNumberEdit* FedHeadEnd;
  TDefNumberEdit* FedSectorEnd;
  QCheckBox* FchbTrack;
  QGridLayout* FlbaFields;
  QLabel* FlbReason;
  std::int64_t FLastLBA = -1;
  QPushButton* FbtOk;
  QPushButton* FbtCancel;
};
